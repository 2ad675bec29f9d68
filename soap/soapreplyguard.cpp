#include "soap/soapreplyguard.h"

#include <QChildEvent>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include <atomic>

namespace {
Q_LOGGING_CATEGORY(lcReplyGuard, "net.soap")

std::atomic<qint64> sizeLimit{SoapReplyGuard::defaultMaxBytes};
std::atomic<int> depthLimit{SoapReplyGuard::defaultMaxDepth};

// KDSoap's managers: the one of the asynchronous calls is a child of its client interface's
// private part, the one of the blocking calls lives in the interface's client thread.
bool isKDSoapManager(const QNetworkAccessManager *manager)
{
    const QObject *parent = manager->parent();
    return (parent && qstrcmp(parent->metaObject()->className(), "KDSoapClientInterfacePrivate") == 0)
        || (manager->thread() && qstrcmp(manager->thread()->metaObject()->className(), "KDSoapClientThread") == 0);
}
} // namespace

void SoapReplyGuard::install()
{
    static const bool installed = QInternal::registerCallback(QInternal::EventNotifyCallback, &SoapReplyGuard::onEvent);
    if (!installed)
        qCCritical(lcReplyGuard, "The SOAP replies cannot be checked before they are read");
}

bool SoapReplyGuard::onEvent(void **data)
{
    auto *event = static_cast<QEvent *>(data[1]);
    if (event->type() != QEvent::ChildAdded)
        return false;
    auto *manager = qobject_cast<QNetworkAccessManager *>(static_cast<QObject *>(data[0]));
    if (!manager || !isKDSoapManager(manager))
        return false;
    QObject *child = static_cast<QChildEvent *>(event)->child();
    auto *guard = manager->findChild<SoapReplyGuard *>(QString(), Qt::FindDirectChildrenOnly);
    if (!guard) {
        if (qobject_cast<SoapReplyGuard *>(child))
            return false;
        // Made whole before it becomes a child, so that the event of its own arrival finds it.
        guard = new SoapReplyGuard;
        guard->setParent(manager);
    }
    // A reply arrives as a child while it is still being built: it is watched once it is
    // complete, long before its first byte comes in (that takes further turns of the event loop).
    QPointer<QObject> arriving = child;
    QTimer::singleShot(0, guard, [guard, arriving] {
        if (auto *reply = qobject_cast<QNetworkReply *>(arriving.data()))
            guard->watch(reply);
    });
    return false;
}

void SoapReplyGuard::setLimits(qint64 maxBytes, int maxDepth)
{
    // The settings come from the server too: no value lets a reply deep enough to overflow the
    // stack through (about 30,000 levels), nor one that fills a box's memory.
    sizeLimit = maxBytes > 0 ? qMin(maxBytes, ceilingBytes) : defaultMaxBytes;
    depthLimit = maxDepth > 0 ? qMin(maxDepth, ceilingDepth) : defaultMaxDepth;
}

qint64 SoapReplyGuard::maxBytes()
{
    return sizeLimit;
}

int SoapReplyGuard::maxDepth()
{
    return depthLimit;
}

int SoapReplyGuard::elementDepth(const QByteArray &xml)
{
    // KDSoap reads a reply with QXmlStreamReader. The same reader, building
    // nothing, sees the text as KDSoap will: in the encoding its byte order
    // mark, its first bytes or its declaration give (a byte scan takes a
    // UTF-16 character whose low byte is a quote for the end of a value), and
    // with the elements its entities expand into. It keeps the open elements
    // on the heap. Without namespace processing it never stops before KDSoap
    // does (an undeclared prefix stops only a namespace-aware reader).
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int deepest = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            deepest = qMax(deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return deepest;
}

void SoapReplyGuard::watch(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        const qint64 limit = sizeLimit;
        if ((received > limit || total > limit) && !reply->isFinished())
            refuse(reply, QStringLiteral("The reply is larger than %1 bytes").arg(limit));
    });
    // Emitted before finished, so before KDSoap reads the reply (fault replies too).
    connect(reply, &QIODevice::readChannelFinished, this, [reply] {
        if (!reply->isOpen())
            return;
        const qint64 limit = sizeLimit;
        if (reply->bytesAvailable() > limit) {
            refuse(reply, QStringLiteral("The reply is larger than %1 bytes").arg(limit));
            return;
        }
        const int depth = elementDepth(reply->peek(reply->bytesAvailable()));
        if (depth > depthLimit)
            refuse(reply,
                   QStringLiteral("The reply's elements nest %1 levels deep, more than %2")
                       .arg(depth)
                       .arg(depthLimit.load()));
    });
}

void SoapReplyGuard::refuse(QNetworkReply *reply, const QString &why)
{
    qCWarning(lcReplyGuard, "Refusing the reply from %s: %s", qUtf8Printable(reply->url().toDisplayString()),
              qUtf8Printable(why));
    // Still arriving: aborted (the call reports the cancel). Complete (a finished reply can be
    // neither aborted nor closed): read away, so that KDSoap finds nothing to read.
    if (!reply->isFinished()) {
        reply->abort();
        return;
    }
    while (reply->bytesAvailable() > 0 && reply->skip(reply->bytesAvailable()) > 0) { }
}
