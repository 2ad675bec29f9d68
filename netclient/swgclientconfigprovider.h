#pragma once

#include "rest/swgapiconfig.h"

#include <QObject>
#include <QReadWriteLock>
#include <QString>

// The one configuration every REST call to the server starts from: the base
// URL built from scheme and server, and the headers that name the box
// (X-Box-Id) and, once its key is registered, prove the request
// (X-CvTimestamp, X-CvSignature). A change of server, scheme or box id
// rebuilds it and drops the signature until the next updateSignature.
// Thread-safe; callers get an independent copy.
class SWGClientConfigProvider : public QObject
{
    Q_OBJECT

public:
    // The process-wide provider; null once it has been destroyed at exit.
    static SWGClientConfigProvider *instance();

    explicit SWGClientConfigProvider(QObject *parent = nullptr);

    Swagger::SWGApiConfig apiConfig() const;
    void setServer(const QString &server);
    void setHttps(bool https);
    void setBoxId(const QString &boxId);
    void rebuild();
    void updateSignature();

    // How often the configuration was rebuilt: lets a test tell a rebuild
    // from a setter that changed nothing.
    int rebuildCount() const;

private:
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    QString m_baseUrl;
    QString m_boxId;
    QString m_server;
    bool m_https = false;
    Swagger::SWGApiConfig m_config;
    int m_rebuilds = 0;
};
