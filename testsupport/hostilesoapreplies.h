#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ov::test {

// Replies of a broken or hostile SOAP server to CheckStatus, as its bytes on the wire: shapes
// that hide their nesting from a reader that is not KDSoap's, or that stall Qt's reader.
struct HostileSoapReply
{
    QString name;
    QByteArray body;
    QString charset; // for the Content-Type
};

// How a reply's text becomes bytes. Without a byte order mark, UTF-16 names its byte order.
enum class SoapEncoding { Utf8, Utf16LittleEndianWithBom, Utf16LittleEndian, Utf16BigEndianWithBom, Utf16BigEndian };

// A reply text, declared in encoding, in its bytes.
HostileSoapReply encodedSoapReply(const QString &name, const QString &text, SoapEncoding encoding);

// A CheckStatus answer with levels elements nested below its response element, in each shape
// that once hid them (from a byte scan, or from a reader without namespace processing), in every
// encoding given.
QList<HostileSoapReply> deepSoapReplies(int levels, const QList<SoapEncoding> &encodings);

// CheckStatus answers whose document type declaration gives their elements attribute defaults, or
// holds declarations that Qt's reader matches every element against, in every encoding given:
// 60 defaults of 4 KB on each of 4,000 elements (257 KB, gigabytes once KDSoap has copied them),
// 2,000 defaults on each of 100 elements (31 KB, no '=' in a tag) and 40,000 declarations for a
// name no element has, before 40,000 elements (about a megabyte, minutes to read).
QList<HostileSoapReply> declaredSoapReplies(const QList<SoapEncoding> &encodings);

// A CheckStatus answer whose response element carries attributes attributes.
QByteArray crowdedSoapReply(int attributes);

} // namespace ov::test
