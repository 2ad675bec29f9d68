#ifndef SOAP_SOAPREPLYGUARD_H
#define SOAP_SOAPREPLYGUARD_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <limits>

class QNetworkReply;

// Looks at every reply of KDSoap's clients before KDSoap reads it. KDSoap's message reader recurses
// per element, so a reply nested some ten thousand levels deep overflows the stack, and it keeps a
// large reply many times over in memory: a reply beyond the size limit is aborted while it arrives.
// A complete reply is withheld from KDSoap (read away before KDSoap reads it) when it has a
// document type declaration, which no SOAP message may carry (Qt's reader gives every element the
// attribute defaults declared for its name, so a reply of a few hundred kilobytes took gigabytes in
// KDSoap's tree), when its elements nest deeper than the depth limit, when its reader stops on an
// error inside the root element (KDSoap's reader has built and recursed as far as it got by then,
// so such a reply is never taken for a shallow one), and when an element carries more attributes,
// or more namespace declarations are in scope, than maxAttributes: Qt's reader compares each
// attribute with every earlier one of its element and looks every name's prefix up through the
// declarations in scope, so such a reply takes minutes to read, in the guard and again in KDSoap.
// A complete reply that is no XML at all (an error page in plain text) is withheld as well, so
// that KDSoap's reader, which warns of it on its own, never sees it. Each ends the call with an
// error whose reason refusalOf() gives: the proxy makes it the call's fault.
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
    // Far more than any message of the service carries: one attribute of its own at most, xsi:type
    // and xsi:nil, and a handful of namespace declarations.
    static constexpr int maxAttributes = 64;
    // elementDepth of a reply its reader stops reading inside the root element.
    static constexpr int unreadable = std::numeric_limits<int>::max();

    // Once per process; cheap to call again.
    static void install();

    // Process-wide, for the replies that arrive from then on.
    static void setLimits(qint64 maxBytes, int maxDepth);
    static qint64 maxBytes();
    static int maxDepth();

    // The deepest element nesting of an XML text as KDSoap's reader will see it (namespaces
    // processed, decoded in the text's own encoding, entities expanded), found without recursion
    // in one pass up to the end of the root element; unreadable when that reader stops on an
    // error before it. Expects a text that mostAttributes passed.
    static int elementDepth(const QByteArray &xml);

    // The most attributes, namespace declarations included, of one element of an XML text,
    // counted in one pass linear in the text (a text the reader decodes by its byte order mark,
    // its first bytes or its declaration is counted in the characters the reader reads). An
    // element from an entity is counted by the '=' of the entity's value. Stops counting past
    // maxAttributes.
    static int mostAttributes(const QByteArray &xml);

    // Why the complete reply xml is not to be read, or an empty text when it may be.
    static QString refusal(const QByteArray &xml);

    // Why the guard refused the reply; empty when it did not (or not yet: a reply is refused at
    // the latest just before it finishes).
    static QString refusalOf(const QNetworkReply *reply);

private:
    SoapReplyGuard() = default;
    static bool onEvent(void **data);
    void watch(QNetworkReply *reply);
    static void refuse(QNetworkReply *reply, const QString &why);
};

#endif
