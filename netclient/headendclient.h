#pragma once

#include "headendsoap12.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class Config;
class FileDownloader;
class KDSoapMessage;

Q_DECLARE_LOGGING_CATEGORY(lcHeadendClient)

// The server's Headend endpoint: %1 the scheme ("https" or "http"), %2 the
// server host (optionally with ":port").
extern const char *const headendServiceUrlPattern;

// The box-initialisation outcomes, for QML; the values equal the server's.
class InitResult
{
    Q_GADGET

public:
    enum Value {
        Undefined = 0,
        Ok = 1,
        WrongStatusNR = 3,
        LoadBoxIdFailed = 4,
        Error = 5,
        RegisterSignatureFailed = 6,
    };
    Q_ENUM(Value)
};

// Why a box initialisation brought no result of the server's, for QML.
class InitFailure
{
    Q_GADGET

public:
    enum Value {
        // No answer: no connection, the proxy, TLS or the time-out.
        Unreachable = 1,
        // The server answered with a SOAP fault.
        Fault = 2,
        // An answer came that held no result the client could read.
        NoResult = 3,
    };
    Q_ENUM(Value)
};

// The program side of the Headend SOAP service: owns the proxy (and, when
// built from the settings, the file downloader) and fixes their endpoint,
// HTTP proxy and SSL policy. Its HTTP proxy also becomes the application
// proxy, so the other network users of the process go the same way.
// Created, used and destroyed on one thread.
class HeadendClient : public QObject
{
    Q_OBJECT

public:
    HeadendClient(const QString &endpoint, Config *settings, QObject *parent = nullptr);
    HeadendClient(const QString &endpoint, const QString &boxId, const QString &proxyHost, int proxyPort,
                  const QString &proxyUser, const QString &proxyPassword, bool ignoreSslErrors,
                  QObject *parent = nullptr);
    ~HeadendClient() override;

    void recreateProxy();

    bool checkStatus();
    QString getServerVersion();
    TNS__PlayerDetails getPlayerDetails();
    TNS__InitBoxResult initBoxWithResult(const QString &boxId);
    Q_INVOKABLE void qmlInitBox(const QString &newBoxId);

    QString endpoint() const { return m_endpoint; }
    // The fault of the last call, empty when it was answered; tells a failed
    // call from an answer that carried nothing.
    QString lastError() const;

signals:
    void qmlInitResult(InitResult::Value result);
    // The fault text (empty when the answer had nothing to say) and what kind of failure it was.
    void qmlInitError(const QString &error, InitFailure::Value failure);

protected:
    Headend::HeadendSoap12 *proxy() const { return m_proxy; }
    QString boxId() const { return m_boxId; }
    Config *settings() const { return m_settings; }
    FileDownloader *downloader() const { return m_downloader; }
    // A client whose peer must always show a valid certificate, whatever
    // IGNORE_SSL_ERRORS says (the updater: what it fetches runs as root).
    void requireVerifiedPeer();

private:
    TNS__InitBoxWithResult initRequest(const QString &boxId) const;
    void onInitDone(const TNS__InitBoxWithResultResponse &response);
    void onInitError(const KDSoapMessage &fault);

    Headend::HeadendSoap12 *m_proxy = nullptr;
    FileDownloader *m_downloader = nullptr;
    QString m_endpoint;
    QString m_boxId;
    Config *m_settings = nullptr;
    QString m_proxyHost;
    QString m_proxyUser;
    QString m_proxyPassword;
    qint32 m_proxyPort = 0;
    bool m_ignoreSslErrors = false;
    // SOAP_TIMEOUT in ms; 0 keeps the proxy's own.
    int m_soapTimeoutMs = 0;
};
