#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;

Q_DECLARE_LOGGING_CATEGORY(lcCommunicationManager)

// The player's hub for spot-to-spot messages: delivers a message to every
// split of the process's window workers, sends a message for another box to
// that box's web server (POST /REST/Communication/SpotMessage on port 8080)
// and passes web spots' mail to the agent.
//
// One process-wide instance, created by main on the GUI thread with the
// application object as parent; used on the GUI thread only. Each HTTP reply
// is released when it finishes, and a request that hangs ends after 10 s.
class CommunicationManager : public QObject
{
    Q_OBJECT

public:
    static CommunicationManager *instance(QObject *parent = nullptr);

    // A window worker of screenNr, replacing an earlier one; null is ignored.
    // The worker takes a message through its slot sendSpotMessage(QString,
    // QString), which hands it to its current splits in order.
    void registerWindowWorker(int screenNr, QObject *worker);

    // Locally for "127.0.0.1", "::1", "localhost" (any case), "", "-" and
    // "none", else over HTTP to host.
    void sendSpotMessage(const QString &host, const QString &uniqueID, const QString &value);
    // Hands the mail to the agent without waiting for its answer; an error
    // is only logged.
    void sendMail(const QString &recipient, const QString &subject, const QString &content);

    QNetworkAccessManager *networkAccess() const { return m_network; }

public slots:
    void sendLocalSpotMessage(const QString &uniqueID, const QString &value);

private:
    explicit CommunicationManager(QObject *parent);

    QMap<int, QPointer<QObject>> m_workers;
    QNetworkAccessManager *m_network;
};
