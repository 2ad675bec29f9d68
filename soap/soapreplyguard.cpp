#include "soap/soapreplyguard.h"

#include <QChildEvent>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>

namespace {
Q_LOGGING_CATEGORY(lcReplyGuard, "net.soap")

std::atomic<qint64> sizeLimit{SoapReplyGuard::defaultMaxBytes};
std::atomic<int> depthLimit{SoapReplyGuard::defaultMaxDepth};

bool holdsAt(const char *data, int size, int at, const char *text)
{
    const int length = int(qstrlen(text));
    return at + length <= size && memcmp(data + at, text, size_t(length)) == 0;
}

// The index just past the first occurrence of end at or after from, or -1.
int skipPast(const QByteArray &xml, int from, const char *end)
{
    const int at = xml.indexOf(end, from);
    return at < 0 ? -1 : at + int(qstrlen(end));
}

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
    const char *data = xml.constData();
    const int size = xml.size();
    int depth = 0;
    int deepest = 0;
    int i = xml.indexOf('<');
    while (i >= 0 && i + 1 < size) {
        const char next = data[i + 1];
        int end = -1;
        if (holdsAt(data, size, i, "<!--")) {
            end = skipPast(xml, i + 4, "-->");
        } else if (holdsAt(data, size, i, "<![CDATA[")) {
            end = skipPast(xml, i + 9, "]]>");
        } else if (next == '?') {
            end = skipPast(xml, i + 2, "?>");
        } else if (next == '!') {
            end = skipPast(xml, i + 2, ">");
        } else {
            // A tag: its end is the first '>' outside quotes.
            char quote = 0;
            int j = i + 1;
            for (; j < size; ++j) {
                const char c = data[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= size)
                break;
            end = j + 1;
            if (next == '/')
                depth = qMax(0, depth - 1);
            else if (data[j - 1] == '/')
                deepest = qMax(deepest, depth + 1);
            else
                deepest = qMax(deepest, ++depth);
        }
        if (end < 0)
            break;
        i = xml.indexOf('<', end);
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
