#ifndef SOAP_SOAPREPLYGUARD_H
#define SOAP_SOAPREPLYGUARD_H

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;

// Looks at every reply of KDSoap's clients before KDSoap reads it. KDSoap's message reader recurses
// per element, so a reply nested some ten thousand levels deep overflows the stack, and it keeps a
// large reply many times over in memory: a reply beyond the size limit is aborted while it arrives,
// and a complete reply is scanned without recursion and withheld from KDSoap (read away before
// KDSoap reads it) when its elements nest deeper than the depth limit. Either ends the call with an error; the
// reason is logged.
//
// KDSoap hides its network access managers (one for asynchronous calls, one in the thread that
// carries out the blocking calls): install() hooks into the delivery of Qt's events and puts a
// guard on each of them when its first reply is made. One guard per manager, in its thread.
class SoapReplyGuard : public QObject
{
    Q_OBJECT
public:
    // Far above any reply the server sends (an action list of thousands of items is well under a
    // megabyte, its elements nest about ten levels deep).
    static constexpr qint64 defaultMaxBytes = 16 * 1024 * 1024;
    static constexpr int defaultMaxDepth = 1000;
    static constexpr qint64 ceilingBytes = 256 * 1024 * 1024;
    static constexpr int ceilingDepth = 5000;

    // Once per process; cheap to call again.
    static void install();

    // Process-wide, for the replies that arrive from then on.
    static void setLimits(qint64 maxBytes, int maxDepth);
    static qint64 maxBytes();
    static int maxDepth();

    // The deepest element nesting of an XML text as KDSoap's reader will see it (decoded in the
    // text's own encoding, entities expanded), found without recursion in one pass; up to the
    // first point that is not well-formed, where that reader stops too.
    static int elementDepth(const QByteArray &xml);

private:
    SoapReplyGuard() = default;
    static bool onEvent(void **data);
    void watch(QNetworkReply *reply);
    static void refuse(QNetworkReply *reply, const QString &why);
};

#endif
