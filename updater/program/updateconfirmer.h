#pragma once

#include "updater/program/updatetableuser.h"

#include <atomic>

// The confirmation side of the updater, living on its thread "ConfirmThread": tells the server
// how each finished update went (CheckStatus, then CommitUpdateInstall) and removes its row and
// package. A call to the server blocks its thread up to SOAP_TIMEOUT when no answer comes: on a
// thread of its own it holds up neither the main thread (the schedules, the installations, the
// heartbeat) nor the downloads, and it holds the updater's database mutex only for the
// statements and a removed row's files, never for a call.
//
// Its connection to the update database and its server client are made on its thread at the
// first run (UpdateTableUser).
class UpdateConfirmer : public UpdateTableUser
{
    Q_OBJECT

public:
    UpdateConfirmer(const QString &databaseFile, QRecursiveMutex *mutex, ConfirmedUpdates *confirmed,
                    const QString &endpoint, QObject *parent = nullptr);

    // From any thread: a run is due. Requests made while one is due come to one run.
    void request();

signals:
    // A confirmed update asks for a reboot (done on the updater's thread).
    void rebootDue();

private:
    void confirmUpdates();

    std::atomic<bool> m_due{false};
};
