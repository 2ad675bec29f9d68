#include "shell/playerdetails.h"

#include "player/core/abstractsplit.h"
#include "player/core/playercontroller.h"
#include "player/core/prioqueue.h"
#include "playlist/livetag.h"
#include "shell/playerinfo.h"
#include "shell/windowworkeraccess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString text(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

} // namespace

PlayerDetails *PlayerDetails::instance(QObject *parent)
{
    static QPointer<PlayerDetails> details;
    if (!details)
        details = new PlayerDetails(parent ? parent : QCoreApplication::instance());
    return details;
}

PlayerDetails::PlayerDetails(QObject *parent) : QDBusAbstractAdaptor(parent)
{
    setAutoRelaySignals(false);
}

void PlayerDetails::registerWindowWorker(int screenNr, QObject *worker)
{
    if (!qobject_cast<WindowWorkerAccess *>(worker))
        return;
    m_workers.insert(screenNr, worker);
}

QList<WindowWorkerAccess *> PlayerDetails::workers() const
{
    return liveWindowWorkers(m_workers);
}

QJsonObject PlayerDetails::spotInformation(const ov::psdata::SpotInstance &spot)
{
    if (spot.spotInstanceId() <= 0 && spot.spotId() <= 0 && spot.spotName().isEmpty())
        return {};
    return {{QStringLiteral("FileName"), QFileInfo(spot.contentFileName()).fileName()},
            {QStringLiteral("SpotID"), spot.spotId()},
            {QStringLiteral("SpotInstanceID"), spot.spotInstanceId()},
            {QStringLiteral("SpotName"), spot.spotName()}};
}

void PlayerDetails::playlistApplied(QObject *worker)
{
    auto *access = qobject_cast<WindowWorkerAccess *>(worker);
    if (!access)
        return;
    for (AbstractSplit *split : access->allSplits())
        connectSplit(split);
}

void PlayerDetails::connectSplit(AbstractSplit *split)
{
    // The overlay stays from one playlist to the next: connecting it again
    // would repeat its signals.
    if (m_connected.contains(split))
        return;
    m_connected.insert(split);
    connect(split, &QObject::destroyed, this, [this, split] { m_connected.remove(split); });
    connect(split, &AbstractSplit::spotStart, this, [this, split](const ov::psdata::SpotInstance &spot) {
        const QString info = text(spotInformation(spot));
        qDebug("SpotStart: %d %d %s", split->getScreen(), split->getId(), qPrintable(info));
        emit SpotStart(split->getScreen(), split->getId(), info);
    });
    connect(split, &AbstractSplit::spotEnd, this, [this, split](const ov::psdata::SpotInstance &spot) {
        const QString info = text(spotInformation(spot));
        qDebug("SpotEnd: %d %d %s", split->getScreen(), split->getId(), qPrintable(info));
        emit SpotEnd(split->getScreen(), split->getId(), info);
    });
}

QString PlayerDetails::GetCurrentPlaylist(int screenNr, int splitNr, bool spotList)
{
    const auto *access = qobject_cast<WindowWorkerAccess *>(m_workers.value(screenNr).data());
    if (!access)
        return text(QJsonObject{{QStringLiteral("ErrorMessage"),
                                 QStringLiteral("No WindowWorker found for screen %1").arg(screenNr)}});
    AbstractSplit *split = nullptr;
    for (AbstractSplit *candidate : access->allSplits()) {
        if (candidate->getId() == splitNr) {
            split = candidate;
            break;
        }
    }
    if (!split)
        return text(QJsonObject{
                {QStringLiteral("ErrorMessage"), QStringLiteral("No Split found for splitNr%1").arg(splitNr)}});
    const double priority = split->currentPriority();
    PrioQueue *queue = split->currentQueue();
    if (!queue)
        return text(QJsonObject{{QStringLiteral("ErrorMessage"), QStringLiteral("No spot queue found")},
                                {QStringLiteral("Priority"), priority}});

    QJsonObject answer;
    PlayerController *current = split->currentPlayer();
    answer.insert(QStringLiteral("CurrentSpot"),
                  current ? spotInformation(current->getCurrentSpot()) : QJsonObject());
    answer.insert(QStringLiteral("ErrorMessage"), QJsonValue::Null);
    answer.insert(QStringLiteral("Priority"), priority);
    if (spotList) {
        QJsonArray spots;
        for (const ov::psdata::Block &block : queue->getBlocks()) {
            for (const ov::psdata::BlockInstance &instance : block.blockInstances()) {
                for (const ov::psdata::SpotInstance &spot : instance.spotInstances())
                    spots.append(spotInformation(spot));
            }
        }
        answer.insert(QStringLiteral("Spotlist"), spots);
    }
    answer.insert(QStringLiteral("TriggerParam"), split->currentTriggerValue());
    const ov::psdata::Block block = split->currentBlock();
    answer.insert(QStringLiteral("TriggerType"), block.isNull() ? 1 : int(block.trigger().type()));
    return text(answer);
}

QString PlayerDetails::GetLiveTags()
{
    QJsonArray tags;
    const auto &store = ov::psdata::liveTagValues();
    for (auto it = store.cbegin(); it != store.cend(); ++it) {
        QJsonArray values;
        for (const QString &value : it.value())
            values.append(QJsonObject{{QStringLiteral("Value"), value}});
        tags.append(QJsonObject{{QStringLiteral("Name"), it.key()}, {QStringLiteral("Values"), values}});
    }
    return text(tags);
}

bool PlayerDetails::hasSecureSpotModeEnabled()
{
    for (WindowWorkerAccess *access : workers()) {
        for (AbstractSplit *split : access->allSplits()) {
            if (split->inSecureSpotMode())
                return true;
        }
    }
    return false;
}

double PlayerDetails::getCpuUsage()
{
    return PlayerInfo::instance()->cpuUsage();
}
