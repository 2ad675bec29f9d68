#pragma once

#include "downlink/timedworker.h"
#include "headendtypes.h"

#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcActionList)

// The server's action list: every interval, while the box is online, the
// pending entries are fetched and carried out in the server's order. An entry
// is confirmed (CommitActionListItem with its code and token) once it is
// handled; one that is postponed, skipped or failed stays unconfirmed and the
// server sends it again at the next poll, which is how the agent retries.
// Content, data and thumbnail downloads run as download tasks on threads of
// their own, each with its own server client, and confirm their entry there.
//
// Besides the poll, the playlist check on a single-shot timer of its own:
// staged playlists whose media are complete go live, and the server's screen
// count parks or restores the playlists of the screens. It runs 2 s after
// construction (also when the poll is switched off) and after each download,
// otherwise every 600 s.
//
// Lives on the worker thread; run, checkPlaylists and the clean-up use the
// worker's client there only.
class ActionListWorker : public TimedWorker
{
    Q_OBJECT

public:
    ActionListWorker(QObject *parent, int intervalSeconds);

    // Whether the playlist check is pending (tests).
    bool isPlaylistCheckPending() const { return m_playlistCheckTimer.isActive(); }

signals:
    // Action code 11: the box status goes to the server now.
    void forceSendStatus();

public slots:
    void run() override;
    void checkPlaylists();

private:
    void handle(const TNS__ActionItem &item);
    void commit(const TNS__ActionItem &item);
    void startPlaylistCheck();
    // Files the download task of the entry, whose functor confirms it.
    void startDownloadTask(const TNS__ActionItem &item, const char *blockedLine);

    // The user-defined content and settings duties (codes 1, 2, 13 and the
    // first run's refresh).
    void refreshUdc();
    void handleUdcChanged(const TNS__ActionItem &item);
    void handleConfigurationSettings(const TNS__ActionItem &item);
    void handleBoxIdChange(const TNS__ActionItem &item);

    bool m_firstRun = true;
    QTimer m_playlistCheckTimer;
};
