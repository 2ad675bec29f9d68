/*
 * Turns the state of the registered window workers into JSON texts and signals for D-Bus callers.
 * A worker is registered under its screen number first; playlistApplied then hooks its splits,
 * whose spot signals from then on go out as SpotStart and SpotEnd. The playlist queries walk from
 * worker to splits to queues on each call and cache nothing. Where an answer covers the whole box,
 * a helper builds this process's part, then askOtherPlayers sends the same method to the other
 * processes, which answer with their own part because they are not the first instance.
 */
#include "shell/playerdetails.h"

#include "base/paths.h"
#include "net/networkdevicemanager.h"
#include "player/core/abstractsplit.h"
#include "player/core/playercontroller.h"
#include "player/core/prioqueue.h"
#include "playlist/livetag.h"
#include "runtime/spotfileid.h"
#include "settings/config.h"
#include "settings/webserverports.h"
#include "shell/playerinfo.h"
#include "shell/screenidentity.h"
#include "shell/windowworkeraccess.h"
#include "system/displays.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcPlayerDetails, "dbus.playerdetails")

namespace {

// Must equal the interface name in the class's Q_CLASSINFO: askOtherPlayers uses it to address the
// same adaptor in the other processes, and with a different name those calls would come back as
// errors.
const QString detailsInterface = QStringLiteral("com.orvanta.tools.ovPlayer.Details");

// The splits whose spots the program schema lists: the overlay plays events
// of the others and has no schema of its own.
QList<AbstractSplit *> scheduledSplits(const WindowWorkerAccess *access)
{
    // Null entries among the ordinary splits are dropped and the audio split, if there is one,
    // comes last, so callers may dereference the result unchecked. The list does not own the
    // splits.
    QList<AbstractSplit *> splits;
    for (AbstractSplit *split : access->ordinarySplits()) {
        if (split)
            splits << split;
    }
    if (AbstractSplit *audio = access->audioSplit())
        splits << audio;
    return splits;
}

// Every spot instance of the split's queues, with the block it belongs to.
template<typename Visit>
void walkSpots(const AbstractSplit *split, Visit visit)
{
    // The order is queue, block, block instance, spot. A block with two instances of three spots
    // gives six visits, so callers get one entry per spot instance and not one per distinct spot.
    // The callers here copy what they need into JSON and keep no reference.
    for (const PrioQueue *queue : split->queues()) {
        for (const ov::psdata::Block &block : queue->getBlocks()) {
            for (const ov::psdata::BlockInstance &instance : block.blockInstances()) {
                for (const ov::psdata::SpotInstance &spot : instance.spotInstances())
                    visit(block, spot);
            }
        }
    }
}

// [{"Name": key, "Values": [texts]}] in ascending key order (the maps are
// ordered by key).
template<typename TagMap>
QJsonArray tagArray(const TagMap &tags)
{
    // A tag "Lang" with the texts "de" and "en" becomes {"Name": "Lang", "Values": ["de", "en"]}.
    // A tag without values keeps its entry with an empty array.
    QJsonArray array;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        QJsonArray values;
        for (const QString &value : it.value().values())
            values.append(value);
        array.append(QJsonObject{{QStringLiteral("Name"), it.key()}, {QStringLiteral("Values"), values}});
    }
    return array;
}

QString baseAddress(const QString &host, int port)
{
    // Callers rely on the trailing slash: they append "thumbnails/" or a content path without
    // adding a separator.
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

QString thumbnailAddress(const QString &contentPath, const QString &publicBase)
{
    // An empty text means there is no thumbnail. The schema writes it as it is, so the
    // ThumbFilePath key is present either way.
    if (contentPath.isEmpty())
        return {};
    const qint32 id = spotFileIdFromName(contentPath);
    if (id == 0)
        return {};
    // The dot in the pattern ends the number: id 42 finds 42.jpg but not 420.jpg. Sorting by name
    // makes the choice stable, so of 42.jpg and 42.png the first is used. The directory is listed
    // anew for each spot, so a thumbnail added since the last call is found.
    const QStringList entries = QDir(QString::fromStdString(paths::getThumbnailsDir()))
                                        .entryList({QString::number(id) + QStringLiteral(".*")}, QDir::Files,
                                                   QDir::Name | QDir::IgnoreCase);
    if (entries.isEmpty())
        return {};
    return publicBase + QStringLiteral("thumbnails/") + entries.first();
}

QJsonObject playerObject(PlayerController *player)
{
    // The divisor is a double, so 1500 becomes 1.5 and the fraction survives whatever type the
    // getters return. The class name comes from the object's own meta-object and therefore names
    // the concrete player class. player must not be null.
    return {{QStringLiteral("currentState"), PlayerController::stateText(player->getPlayerState())},
            {QStringLiteral("data"), player->getContentUrl()},
            {QStringLiteral("duration"), player->getDuration() / 1000.0},
            {QStringLiteral("id"), player->getPlayerId()},
            {QStringLiteral("playerType"), QString::fromLatin1(player->metaObject()->className())},
            {QStringLiteral("playtime"), player->getPlaytime() / 1000.0}};
}

QJsonObject splitObject(const AbstractSplit *split)
{
    QJsonArray players;
    for (PlayerController *player : split->players())
        players.append(playerObject(player));
    // 0 stands for no current or no next player, so both keys are present in each answer. Other
    // values match an "id" written by playerObject, as both come from getPlayerId.
    return {{QStringLiteral("currentPlayerID"), split->currentPlayer() ? split->currentPlayer()->getPlayerId() : 0},
            {QStringLiteral("isAudioSplit"), split->isAudioSplit()},
            {QStringLiteral("isOverlay"), split->isOverlay()},
            {QStringLiteral("nextPlayerID"), split->nextPlayer() ? split->nextPlayer()->getPlayerId() : 0},
            {QStringLiteral("players"), players},
            {QStringLiteral("splitNr"), split->getId()}};
}

QString text(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the members come out alphabetically whatever the order
    // in which they were inserted.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString text(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

} // namespace

PlayerDetails *PlayerDetails::instance(QObject *parent)
{
    // The parent counts only in the call that creates the object. The QPointer turns null when the
    // parent deletes the adaptor; a call after that would build a new one, with no workers
    // registered.
    static QPointer<PlayerDetails> details;
    if (!details)
        details = new PlayerDetails(parent ? parent : QCoreApplication::instance());
    return details;
}

PlayerDetails::PlayerDetails(QObject *parent) : QDBusAbstractAdaptor(parent)
{
    // The bus signals are SpotStart and SpotEnd, which the adaptor emits itself; signals of the
    // parent object are not to be passed on.
    setAutoRelaySignals(false);
}

void PlayerDetails::registerWindowWorker(int screenNr, QObject *worker)
{
    // The cast also yields null for a null worker, so one test refuses both cases. When a worker
    // is deleted later, its map entry stays but its QPointer reads as null, so users of the map
    // must check again. No split is connected here.
    if (!qobject_cast<WindowWorkerAccess *>(worker))
        return;
    m_workers.insert(screenNr, worker);
}

QList<WindowWorkerAccess *> PlayerDetails::workers() const
{
    // The interface pointers carry no screen number, which is why programSchema walks m_workers
    // itself.
    return liveWindowWorkers(m_workers);
}

QJsonObject PlayerDetails::spotInformation(const ov::psdata::SpotInstance &spot)
{
    // A spot counts as null only when it has neither a positive id nor a name: with both ids 0 and
    // the name "News" it still gives a full object. FileName is cut to the last path component, so
    // "media/a.mp4" is reported as "a.mp4", while the program schema keeps the whole path.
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
    // A new split may be allocated at the address of a destroyed one. If the old pointer stayed in
    // the set, the new split would be taken for connected and its spots would go unreported. The
    // pointer serves only as a key here and is not dereferenced.
    connect(split, &QObject::destroyed, this, [this, split] { m_connected.remove(split); });
    // With this as context, the connection ends when either the split or the adaptor is destroyed,
    // so the lambda does not outlive the pointers it captures. Screen and split number are read
    // when the spot starts, not when connecting.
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
    // An unknown screen number gives a null QPointer and so does a deleted worker; both end in the
    // same error answer.
    const auto *access = qobject_cast<WindowWorkerAccess *>(m_workers.value(screenNr).data());
    if (!access)
        return text(QJsonObject{{QStringLiteral("ErrorMessage"),
                                 QStringLiteral("No WindowWorker found for screen %1").arg(screenNr)}});
    AbstractSplit *split = nullptr;
    // The search covers allSplits and not just the scheduled ones, so the overlay can be asked for
    // by its number too. The first match wins.
    for (AbstractSplit *candidate : access->allSplits()) {
        if (candidate->getId() == splitNr) {
            split = candidate;
            break;
        }
    }
    if (!split)
        return text(QJsonObject{
                {QStringLiteral("ErrorMessage"), QStringLiteral("No Split found for splitNr%1").arg(splitNr)}});
    // Read before the queue is tested, because the answer for a missing queue reports the priority
    // as well.
    const double priority = split->currentPriority();
    PrioQueue *queue = split->currentQueue();
    if (!queue)
        return text(QJsonObject{{QStringLiteral("ErrorMessage"), QStringLiteral("No spot queue found")},
                                {QStringLiteral("Priority"), priority}});

    QJsonObject answer;
    PlayerController *current = split->currentPlayer();
    answer.insert(QStringLiteral("CurrentSpot"),
                  current ? spotInformation(current->getCurrentSpot()) : QJsonObject());
    // Success is an explicit null, so the key exists in each answer and callers test its value,
    // not its presence. CurrentSpot likewise stays present, as {} when there is no current player.
    answer.insert(QStringLiteral("ErrorMessage"), QJsonValue::Null);
    answer.insert(QStringLiteral("Priority"), priority);
    // Lists the current queue alone, whereas walkSpots goes through all queues of a split. Without
    // spotList the key is missing, which differs from an empty list.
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
    // Without a current block the type is reported as 1, and the null block is not asked for its
    // trigger.
    answer.insert(QStringLiteral("TriggerType"), block.isNull() ? 1 : int(block.trigger().type()));
    return text(answer);
}

QString PlayerDetails::GetLiveTags()
{
    QJsonArray tags;
    // Each value is wrapped in an object here, {"Value": "x"}, while tagArray writes plain texts,
    // so a reader of one form cannot parse the other. The tags are those of this process; the
    // other players are not asked.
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
    // Stops at the first split in secure mode. The answer covers the workers of this process, and
    // is false when none is registered.
    for (WindowWorkerAccess *access : workers()) {
        for (AbstractSplit *split : access->allSplits()) {
            if (split->inSecureSpotMode())
                return true;
        }
    }
    return false;
}

QString PlayerDetails::GetProgramSchema()
{
    return GetProgramSchema(false);
}

QString PlayerDetails::GetProgramSchemaValidated()
{
    return GetProgramSchema(true);
}

QString PlayerDetails::GetProgramSchema(bool checkForValidated)
{
    // Entries are not removed from the map, so it is empty only before the first registration. The
    // answer is then [], and the other processes are not asked.
    if (m_workers.isEmpty())
        return text(QJsonArray());
    QJsonArray entries = programSchema(checkForValidated);
    // The flag travels with the call, so each process filters its own spots. An answer that is
    // valid JSON but no array adds nothing, since array() is then empty.
    for (const QJsonDocument &answer : askOtherPlayers(QStringLiteral("GetProgramSchema"), {checkForValidated})) {
        for (const QJsonValue &entry : answer.array()) {
            if (entry.isObject())
                entries.append(entry);
        }
    }
    return text(entries);
}

QJsonArray PlayerDetails::programSchema(bool checkForValidated) const
{
    const QHostAddress address = NetworkDeviceManager::currentIpAddress(true);
    // Two bases are built: FilePath uses the loopback host and the local port, so it works on the
    // box itself, while thumbnails use the current IP address and the public port. Without an
    // address the thumbnails fall back to loopback too.
    const QString host = address.isNull() ? QStringLiteral("127.0.0.1") : address.toString();
    const QString localBase = baseAddress(QStringLiteral("127.0.0.1"), webserverports::localPort(Config::instance()));
    const QString publicBase = baseAddress(host, webserverports::publicPort(Config::instance()));
    QJsonArray entries;
    for (auto it = m_workers.cbegin(); it != m_workers.cend(); ++it) {
        const auto *access = qobject_cast<WindowWorkerAccess *>(it.value().data());
        if (!access)
            continue;
        const QString screenNr = QString::number(it.key());
        for (const AbstractSplit *split : scheduledSplits(access)) {
            walkSpots(split, [&](const ov::psdata::Block &block, const ov::psdata::SpotInstance &spot) {
                // Both conditions must hold for a spot to pass. The return leaves the lambda only,
                // and the walk goes on with the next spot.
                if (checkForValidated && !(spot.isValidAt() && spot.isMediaAvailable()))
                    return;
                const ov::psdata::Trigger &trigger = block.trigger();
                const bool overlay =
                        trigger.getPlaybackPosition() == int(ov::psdata::Trigger::PlaybackPosition::AsOverlay);
                const QString path = spot.contentFileName();
                // Screen, split and spot numbers go out as texts and Overlay as "true" or "false",
                // while EventType is a number. Clients see these types, so changing one changes
                // the interface.
                entries.append(QJsonObject{
                        {QStringLiteral("BlockID"), block.id()},
                        {QStringLiteral("BlockName"), block.name()},
                        {QStringLiteral("EventType"), int(trigger.type())},
                        {QStringLiteral("EventValue"), trigger.startValue()},
                        {QStringLiteral("FileName"), path},
                        {QStringLiteral("FilePath"), localBase + path},
                        {QStringLiteral("Overlay"), overlay ? QStringLiteral("true") : QStringLiteral("false")},
                        {QStringLiteral("ScreenNr"), screenNr},
                        {QStringLiteral("SplitNr"), QString::number(split->getId())},
                        {QStringLiteral("SpotID"), QString::number(spot.spotId())},
                        {QStringLiteral("SpotInstanceID"), QString::number(spot.spotInstanceId())},
                        {QStringLiteral("SpotName"), spot.spotName()},
                        {QStringLiteral("ThumbFilePath"), thumbnailAddress(path, publicBase)}});
            });
        }
    }
    return entries;
}

QString PlayerDetails::GetTagsForSpots()
{
    if (m_workers.isEmpty())
        return text(QJsonArray());
    // Own entries come first, followed by those of the other processes in ascending display
    // number.
    QJsonArray entries = tagsForSpots();
    for (const QJsonDocument &answer : askOtherPlayers(QStringLiteral("GetTagsForSpots"), {})) {
        for (const QJsonValue &entry : answer.array()) {
            if (entry.isObject())
                entries.append(entry);
        }
    }
    return text(entries);
}

QJsonArray PlayerDetails::tagsForSpots() const
{
    QJsonArray entries;
    for (WindowWorkerAccess *access : workers()) {
        for (const AbstractSplit *split : scheduledSplits(access)) {
            // No validity filter applies here, so spots that the validated schema leaves out still
            // appear. SpotInstanceID is a text as in the schema, which lets a client join the two
            // lists.
            walkSpots(split, [&](const ov::psdata::Block &, const ov::psdata::SpotInstance &spot) {
                entries.append(QJsonObject{{QStringLiteral("LiveTags"), tagArray(spot.liveTags())},
                                           {QStringLiteral("SpotID"), QString::number(spot.spotId())},
                                           {QStringLiteral("SpotInstanceID"), QString::number(spot.spotInstanceId())},
                                           {QStringLiteral("SpotTags"), tagArray(spot.spotTags())}});
            });
        }
    }
    return entries;
}

QString PlayerDetails::GetPlayerInfo()
{
    const bool first = m_firstInstance ? m_firstInstance() : ScreenIdentity::servesFirstDisplay();
    // The shape depends on the process: the first instance answers {"screens": [...]}, even with a
    // single display, and the others a bare object. The merge below needs the bare form, as it
    // appends each answer as one screen.
    if (!first)
        return text(ownPlayerInfo());
    QJsonArray screens{ownPlayerInfo()};
    for (const QJsonDocument &answer : askOtherPlayers(QStringLiteral("GetPlayerInfo"), {})) {
        if (answer.isObject())
            screens.append(answer.object());
    }
    return text(QJsonObject{{QStringLiteral("screens"), screens}});
}

// Before the window exists there is no worker: the screen number with no
// group and no splits.
QJsonObject PlayerDetails::ownPlayerInfo() const
{
    const int screenNr = ScreenIdentity::screenNr();
    const auto *access = qobject_cast<WindowWorkerAccess *>(m_workers.value(screenNr).data());
    QJsonArray splits;
    if (access) {
        for (const AbstractSplit *split : scheduledSplits(access))
            splits.append(splitObject(split));
        // Added separately because scheduledSplits leaves the overlay out; it is therefore the
        // last entry when present.
        if (const AbstractSplit *overlay = access->overlaySplit())
            splits.append(splitObject(overlay));
    }
    return {{QStringLiteral("screenGroupName"), access ? access->screenGroupName() : QString()},
            {QStringLiteral("screenNr"), screenNr},
            {QStringLiteral("splits"), splits}};
}

QList<QJsonDocument> PlayerDetails::askOtherPlayers(const QString &method, const QVariantList &arguments) const
{
    QList<QJsonDocument> answers;
    const bool first = m_firstInstance ? m_firstInstance() : ScreenIdentity::servesFirstDisplay();
    // This also keeps the merging from going round in circles: a process that is asked finds it is
    // not the first instance and sends no calls of its own.
    if (!first)
        return answers;
    const int displays = m_displayCount ? m_displayCount() : SystemSpecific::getDisplayCount();
    const int own = ScreenIdentity::screenNr();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // All calls go out before the first answer is awaited, so the wait is
    // bounded by one time-out, not one per process.
    std::vector<std::pair<QString, QDBusPendingCall>> calls;
    // Displays count from 1. With three displays and own number 1, the calls go to 2 and 3, and
    // the answers keep that order whichever arrives first.
    for (int k = 1; k <= displays; ++k) {
        if (k == own)
            continue;
        const QString name = ScreenIdentity::playerBusName(k);
        QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/"), detailsInterface, method);
        call.setArguments(arguments);
        calls.emplace_back(name, bus.asyncCall(call, mergeTimeoutMs));
    }
    for (auto &[name, call] : calls) {
        // Each time-out runs from the sending of its call, so two hung processes cost about 2000
        // ms together and not 4000. A call that has already finished returns at once.
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qCDebug(lcPlayerDetails, "%s of '%s' left out: %s", qUtf8Printable(method), qUtf8Printable(name),
                    qUtf8Printable(reply.errorMessage()));
            continue;
        }
        // value(0) gives an invalid QVariant for a reply without arguments; its text is empty, so
        // that case is left out together with unusable JSON.
        const QString answer = reply.arguments().value(0).toString();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
        if (answer.isEmpty() || error.error != QJsonParseError::NoError) {
            qCDebug(lcPlayerDetails, "%s of '%s' left out: no JSON", qUtf8Printable(method), qUtf8Printable(name));
            continue;
        }
        answers << document;
    }
    return answers;
}

double PlayerDetails::getCpuUsage()
{
    // The first use creates PlayerInfo, which starts its retriever thread and requests a full
    // retrieval.
    return PlayerInfo::instance()->cpuUsage();
}
