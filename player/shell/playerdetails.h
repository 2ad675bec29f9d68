#pragma once

#include <QDBusAbstractAdaptor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <functional>

class AbstractSplit;
class WindowWorkerAccess;

namespace ov::psdata {
class SpotInstance;
}

// What the player is playing, on the session bus: a split's queue state, the
// live tags, the spots of the program schemas, their tags and the screens'
// splits and players as JSON texts, secure spot mode, the CPU use, and a
// signal at the start and end of every spot of this process's screen.
//
// The first player instance answers the program schema, the spot tags and the
// player information for the whole box: it asks the other player processes
// all at once and waits at most mergeTimeoutMs for them, so a hung process
// only leaves its part out.
//
// One process-wide instance, attached to the application object (exported at
// "/"); GUI thread only.
class PlayerDetails : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovPlayer.Details")

public:
    static PlayerDetails *instance(QObject *parent = nullptr);

    // worker must implement WindowWorkerAccess (anything else is ignored);
    // replaces an earlier worker of screenNr. Call playlistApplied after the
    // worker has applied a playlist, so its new splits report their spots.
    void registerWindowWorker(int screenNr, QObject *worker);

    // {"FileName", "SpotID", "SpotInstanceID", "SpotName"}, {} for a null
    // spot instance.
    static QJsonObject spotInformation(const ov::psdata::SpotInstance &spot);

    // How many displays the merging asks; the system's display count unless
    // set (a test seam and the place to pass a known count).
    void setDisplayCountSource(std::function<int()> source) { m_displayCount = std::move(source); }
    // Whether this process merges; servesFirstDisplay unless set.
    void setFirstInstanceSource(std::function<bool()> source) { m_firstInstance = std::move(source); }

    // The longest the merging waits for the other player processes together.
    static constexpr int mergeTimeoutMs = 2000;

signals:
    void SpotStart(int screenNr, int splitNr, const QString &spotInfo);
    void SpotEnd(int screenNr, int splitNr, const QString &spotInfo);

public slots:
    QString GetCurrentPlaylist(int screenNr, int splitNr, bool spotList);
    QString GetLiveTags();
    QString GetProgramSchema(bool checkForValidated);
    QString GetProgramSchema();
    QString GetProgramSchemaValidated();
    QString GetTagsForSpots();
    QString GetPlayerInfo();
    bool hasSecureSpotModeEnabled();
    double getCpuUsage();

    // The worker's splits start reporting their spots; a split already
    // connected is not connected again.
    void playlistApplied(QObject *worker);

private:
    explicit PlayerDetails(QObject *parent);

    QList<WindowWorkerAccess *> workers() const;
    void connectSplit(AbstractSplit *split);
    QJsonArray programSchema(bool checkForValidated) const;
    QJsonArray tagsForSpots() const;
    QJsonObject ownPlayerInfo() const;
    // The other player processes' answers to method, when this process is
    // the first instance; an unanswered call or unusable JSON is left out.
    QList<QJsonDocument> askOtherPlayers(const QString &method, const QVariantList &arguments) const;

    QMap<int, QPointer<QObject>> m_workers;
    QSet<AbstractSplit *> m_connected;
    std::function<int()> m_displayCount;
    std::function<bool()> m_firstInstance;
};
