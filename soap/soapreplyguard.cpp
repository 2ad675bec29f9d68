#include "soap/soapreplyguard.h"

#include <QChildEvent>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QVector>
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

bool isXmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The characters Qt's stream reader reads of xml: decoded by the byte order mark or the first
// bytes, as the reader picks its codec, and when the declaration names another encoding, the
// whole input decoded again in that one from the declaration's end on (the reader reads on at the
// same character offset).
QString readerText(const QByteArray &xml)
{
    if (xml.size() < 4)
        return QString(); // the reader reads nothing of so short an input
    const auto byte = [&xml](int i) { return uchar(xml.at(i)); };
    int mib = 106; // UTF-8
    if ((byte(0) == 0 && byte(1) == 0 && byte(2) == 0xfe && byte(3) == 0xff)
        || (byte(0) == 0xff && byte(1) == 0xfe && byte(2) == 0 && byte(3) == 0))
        mib = 1017; // UTF-32 with a byte order mark
    else if (byte(0) == 0x3c && byte(1) == 0 && byte(2) == 0 && byte(3) == 0)
        mib = 1019; // UTF-32LE
    else if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0x3c)
        mib = 1018; // UTF-32BE
    else if ((byte(0) == 0xfe && byte(1) == 0xff) || (byte(0) == 0xff && byte(1) == 0xfe))
        mib = 1015; // UTF-16 with a byte order mark
    else if (byte(0) == 0x3c && byte(1) == 0)
        mib = 1014; // UTF-16LE
    else if (byte(0) == 0 && byte(1) == 0x3c)
        mib = 1013; // UTF-16BE
    QTextCodec *codec = QTextCodec::codecForMib(mib);
    const QString text = codec->toUnicode(xml);
    if (!text.startsWith(QLatin1String("<?xml")) || text.size() < 6 || !isXmlSpace(text.at(5)))
        return text;
    const int end = text.indexOf(QLatin1String("?>"));
    int at = end < 0 ? -1 : text.indexOf(QLatin1String("encoding"), 5);
    if (at < 0 || at > end)
        return text;
    at += 8;
    while (at < end && (isXmlSpace(text.at(at)) || text.at(at) == QLatin1Char('=')))
        ++at;
    if (at >= end || (text.at(at) != QLatin1Char('"') && text.at(at) != QLatin1Char('\'')))
        return text;
    const int close = text.indexOf(text.at(at), at + 1);
    if (close < 0 || close > end)
        return text;
    QTextCodec *declared = QTextCodec::codecForName(text.mid(at + 1, close - at - 1).toLatin1());
    if (!declared || declared == codec)
        return text;
    return declared->toUnicode(xml).mid(end + 2);
}

// Just past the first end at or after from; the size of text when there is none.
int past(const QString &text, int from, QLatin1String end)
{
    const int at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

// Whether the prolog of the reader's text holds "<!" markup that is no comment: a document type
// declaration, or markup the reader stops at anyway. No SOAP message may carry one. Qt's reader
// gives each element every attribute default declared for its name, and matches each element
// against every declaration: a small reply fills the memory, or takes minutes, in the guard's
// reader and again in KDSoap's. Past the root element's start the reader reads no declaration.
bool declaresDocumentType(const QString &text)
{
    int at = text.indexOf(QLatin1Char('<'));
    while (at >= 0 && at + 1 < text.size()) {
        if (text.at(at + 1) == QLatin1Char('?'))
            at = past(text, at + 2, QLatin1String("?>"));
        else if (text.midRef(at, 4) == QLatin1String("<!--"))
            at = past(text, at + 4, QLatin1String("-->"));
        else
            return text.at(at + 1) == QLatin1Char('!');
        at = text.indexOf(QLatin1Char('<'), at);
    }
    return false;
}

// Just past the quoted literal that opens at at; the '=' in it are added to equals.
int pastLiteral(const QString &text, int at, int *equals)
{
    const QChar quote = text.at(at);
    const int size = text.size();
    const QChar *data = text.constData();
    for (int i = at + 1; i < size; ++i) {
        if (data[i] == quote)
            return i + 1;
        if (data[i] == QLatin1Char('='))
            ++*equals;
    }
    return size;
}

// Just past the "<!" markup at at that is neither a comment nor a CDATA section: a document type
// declaration with its internal subset. An entity's value may hold elements, whose attributes are
// counted by the '=' of the value, into most.
int pastDeclaration(const QString &text, int at, int *most)
{
    const int size = text.size();
    const QChar *data = text.constData();
    int brackets = 0;
    for (int i = at + 2; i < size;) {
        const QChar c = data[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int equals = 0;
            i = pastLiteral(text, i, &equals);
            *most = qMax(*most, equals);
        } else if (brackets > 0 && text.midRef(i, 4) == QLatin1String("<!--")) {
            i = past(text, i + 4, QLatin1String("-->"));
        } else if (brackets > 0 && text.midRef(i, 2) == QLatin1String("<?")) {
            i = past(text, i + 2, QLatin1String("?>"));
        } else {
            if (c == QLatin1Char('['))
                ++brackets;
            else if (c == QLatin1Char(']'))
                --brackets;
            else if (c == QLatin1Char('>') && brackets <= 0)
                return i + 1;
            ++i;
        }
    }
    return size;
}

// What the guard's reading as KDSoap reads finds.
struct Reading
{
    int depth = 0;
    int declarationsInScope = 0; // the most, up to the first past the limit
    QString error;               // the reader's, when it stopped inside the root element
    QString errorBeforeRoot;     // the reader's, when it stopped before the first element
};

const char kRefusalProperty[] = "ovSoapReplyRefusal";

// KDSoap's reader: Qt's stream reader on the reply's bytes, namespaces processed, up to the end
// of the root element (what follows it KDSoap never reads).
Reading readAsKDSoap(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    Reading reading;
    QVector<int> declared; // per open element
    int inScope = 0;
    bool started = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            started = true;
            const int count = reader.namespaceDeclarations().size();
            declared.append(count);
            inScope += count;
            reading.declarationsInScope = qMax(reading.declarationsInScope, inScope);
            if (inScope > SoapReplyGuard::maxAttributes)
                return reading;
            reading.depth = qMax(reading.depth, declared.size());
        } else if (token == QXmlStreamReader::EndElement) {
            inScope -= declared.takeLast();
            if (declared.isEmpty())
                return reading;
        }
    }
    if (reader.hasError()) {
        const QString error = QStringLiteral("%1 (line %2, column %3)")
                                  .arg(reader.errorString())
                                  .arg(reader.lineNumber())
                                  .arg(reader.columnNumber());
        (started ? reading.error : reading.errorBeforeRoot) = error;
    }
    return reading;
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
    const Reading reading = readAsKDSoap(xml);
    return reading.error.isEmpty() && reading.declarationsInScope <= maxAttributes ? reading.depth : unreadable;
}

int SoapReplyGuard::mostAttributes(const QByteArray &xml)
{
    // Every attribute, a namespace declaration too, has one '=' outside the quoted values of its
    // tag. Comments, CDATA sections and processing instructions are stepped over as the reader
    // does; a tag the reader finds not well-formed stops it there, whatever this count says of it.
    const QString text = readerText(xml);
    const QChar *data = text.constData();
    const int size = text.size();
    int most = 0;
    int at = text.indexOf(QLatin1Char('<'));
    while (at >= 0 && at + 1 < size && most <= maxAttributes) {
        const QChar kind = data[at + 1];
        int next = at + 1;
        if (kind == QLatin1Char('?')) {
            next = past(text, at + 2, QLatin1String("?>"));
        } else if (kind == QLatin1Char('!')) {
            if (text.midRef(at, 4) == QLatin1String("<!--"))
                next = past(text, at + 4, QLatin1String("-->"));
            else if (text.midRef(at, 9) == QLatin1String("<![CDATA["))
                next = past(text, at + 9, QLatin1String("]]>"));
            else
                next = pastDeclaration(text, at, &most);
        } else {
            int equals = 0;
            while (next < size && data[next] != QLatin1Char('>')) {
                if (data[next] == QLatin1Char('"') || data[next] == QLatin1Char('\'')) {
                    int quoted = 0;
                    next = pastLiteral(text, next, &quoted);
                } else {
                    if (data[next] == QLatin1Char('='))
                        ++equals;
                    ++next;
                }
            }
            most = qMax(most, equals);
        }
        at = next < size ? text.indexOf(QLatin1Char('<'), next) : -1;
    }
    return most;
}

QString SoapReplyGuard::refusal(const QByteArray &xml)
{
    // First what takes no reader: past it, the reader itself would stall or fill the memory.
    if (declaresDocumentType(readerText(xml)))
        return QStringLiteral("The reply has a document type declaration, which no SOAP message may carry");
    if (mostAttributes(xml) > maxAttributes)
        return QStringLiteral("An element of the reply has more than %1 attributes").arg(maxAttributes);
    const Reading reading = readAsKDSoap(xml);
    if (reading.declarationsInScope > maxAttributes)
        return QStringLiteral("The reply has more than %1 namespace declarations in scope").arg(maxAttributes);
    const int limit = depthLimit;
    if (reading.depth > limit)
        return QStringLiteral("The reply's elements nest %1 levels deep, more than %2").arg(reading.depth).arg(limit);
    if (!reading.error.isEmpty())
        return QStringLiteral("The reply is not well-formed: %1").arg(reading.error);
    // Nothing KDSoap could read (an error page in text or HTML that is no XML): its reader would
    // only add a warning of its own to the call's fault at every call.
    if (!reading.errorBeforeRoot.isEmpty() && !xml.trimmed().isEmpty())
        return QStringLiteral("The reply is no XML document: %1").arg(reading.errorBeforeRoot);
    return QString();
}

QString SoapReplyGuard::refusalOf(const QNetworkReply *reply)
{
    return reply ? reply->property(kRefusalProperty).toString() : QString();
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
        const QString why = refusal(reply->peek(reply->bytesAvailable()));
        if (!why.isEmpty())
            refuse(reply, why);
    });
}

void SoapReplyGuard::refuse(QNetworkReply *reply, const QString &why)
{
    // Told by the call's fault, which the proxy logs once per change between answered and faulted.
    reply->setProperty(kRefusalProperty, why);
    // Still arriving: aborted (the call reports the cancel). Complete (a finished reply can be
    // neither aborted nor closed): read away, so that KDSoap finds nothing to read.
    if (!reply->isFinished()) {
        reply->abort();
        return;
    }
    while (reply->bytesAvailable() > 0 && reply->skip(reply->bytesAvailable()) > 0) { }
}
