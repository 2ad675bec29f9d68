#pragma once

#include <QObject>
#include <QRecursiveMutex>
#include <QString>

class ConfirmedUpdates;
class UpdaterNetClient;

// What the updater's download and confirmation sides share, each on a thread of its own: the
// thread's own connection to the update database (a connection belongs to the thread that made
// it), every statement under the updater's database mutex, the record of the confirmations, and
// a server client made on the thread at its first use.
class UpdateTableUser : public QObject
{
public:
    ~UpdateTableUser() override;

protected:
    UpdateTableUser(const QString &connectionName, const QString &databaseFile, QRecursiveMutex *mutex,
                    ConfirmedUpdates *confirmed, const QString &endpoint, QObject *parent);

    // Opens the connection once; empty when it is open, else why not.
    QString openDatabase();
    UpdaterNetClient *client();

    const QString m_connectionName;
    QRecursiveMutex *const m_mutex;
    ConfirmedUpdates *const m_confirmed;

private:
    QString m_databaseFile;
    QString m_endpoint;
    UpdaterNetClient *m_client = nullptr;
};
