/*
 * Keeps the REST configuration behind one lock and hands out copies. A setter that brings a new
 * value has rebuild() make the configuration anew, with base URL and box header only;
 * updateSignature() then adds or removes the signature headers in place. It therefore has to run
 * after the last setter if the next copy is to be signed.
 */
#include "netclient/swgclientconfigprovider.h"

#include "misc/textutil.h"
#include "misc/timezones.h"
#include "netclient/catrust.h"
#include "netclient/clientverificationprovider.h"

#include <QDateTime>
#include <QGlobalStatic>

namespace {

const QString boxIdHeader = QStringLiteral("X-Box-Id");
const QString timestampHeader = QStringLiteral("X-CvTimestamp");
const QString signatureHeader = QStringLiteral("X-CvSignature");

Q_GLOBAL_STATIC(SWGClientConfigProvider, globalConfigProvider)

} // namespace

SWGClientConfigProvider *SWGClientConfigProvider::instance()
{
    return globalConfigProvider.isDestroyed() ? nullptr : globalConfigProvider();
}

SWGClientConfigProvider::SWGClientConfigProvider(QObject *parent)
    : QObject(parent)
{
    // The REST requests take the process's default TLS configuration.
    CaTrust::loadBoxCaFile();
}

Swagger::SWGApiConfig SWGClientConfigProvider::apiConfig() const
{
    QReadLocker lock(&m_lock);
    return m_config;
}

void SWGClientConfigProvider::setServer(const QString &server)
{
    QWriteLocker lock(&m_lock);
    if (server == m_server)
        return;
    m_server = server;
    rebuild();
}

void SWGClientConfigProvider::setHttps(bool https)
{
    QWriteLocker lock(&m_lock);
    if (https == m_https)
        return;
    m_https = https;
    rebuild();
}

void SWGClientConfigProvider::setBoxId(const QString &boxId)
{
    QWriteLocker lock(&m_lock);
    if (boxId == m_boxId)
        return;
    m_boxId = boxId;
    rebuild();
}

void SWGClientConfigProvider::rebuild()
{
    // The setters call this with the write lock already held, which works only because m_lock is
    // recursive. A thread holding just the read lock would block here for good.
    QWriteLocker lock(&m_lock);
    m_baseUrl = QStringLiteral("%1://%2/kw5/WebServices/HE")
                    .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"), m_server);
    m_config = Swagger::SWGApiConfig(m_baseUrl);
    // A stored id from before ids were checked must not start a header of
    // its own.
    m_config.apiKeyHeaders.insert(boxIdHeader, withoutLineBreaks(m_boxId));
    ++m_rebuilds;
}

void SWGClientConfigProvider::updateSignature()
{
    QWriteLocker lock(&m_lock);
    const QDateTime now = withOwnUtcOffset(QDateTime::currentDateTime());
    ClientVerificationProvider *verification = ClientVerificationProvider::instance();
    // One read: a key discarded in between must not leave empty signature headers.
    const QPair<QString, QString> signedNow = verification ? verification->signedTimestamp(now)
                                                           : QPair<QString, QString>();
    // The signature decides for both headers: they are set or removed together, so an older pair
    // does not stay behind when no signature can be made.
    if (!signedNow.second.isEmpty()) {
        m_config.apiKeyHeaders.insert(timestampHeader, signedNow.first);
        m_config.apiKeyHeaders.insert(signatureHeader, signedNow.second);
    } else {
        m_config.apiKeyHeaders.remove(timestampHeader);
        m_config.apiKeyHeaders.remove(signatureHeader);
    }
}

int SWGClientConfigProvider::rebuildCount() const
{
    QReadLocker lock(&m_lock);
    return m_rebuilds;
}
