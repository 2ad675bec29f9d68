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

// A CheckStatus answer whose response element carries attributes attributes.
QByteArray crowdedSoapReply(int attributes);

} // namespace ov::test
