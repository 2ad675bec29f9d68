#pragma once

#include <QDBusAbstractAdaptor>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSet>

class AbstractSplit;
class WindowWorkerAccess;

namespace ov::psdata {
class SpotInstance;
}

// What the player is playing, on the session bus: a split's queue state and
// the live tags as JSON texts, secure spot mode, the CPU use, and a signal at
// the start and end of every spot of this process's screen.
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

signals:
    void SpotStart(int screenNr, int splitNr, const QString &spotInfo);
    void SpotEnd(int screenNr, int splitNr, const QString &spotInfo);

public slots:
    QString GetCurrentPlaylist(int screenNr, int splitNr, bool spotList);
    QString GetLiveTags();
    bool hasSecureSpotModeEnabled();
    double getCpuUsage();

    // The worker's splits start reporting their spots; a split already
    // connected is not connected again.
    void playlistApplied(QObject *worker);

private:
    explicit PlayerDetails(QObject *parent);

    QList<WindowWorkerAccess *> workers() const;
    void connectSplit(AbstractSplit *split);

    QMap<int, QPointer<QObject>> m_workers;
    QSet<AbstractSplit *> m_connected;
};
