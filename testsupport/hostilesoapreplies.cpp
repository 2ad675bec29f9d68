/*
 * Builds SOAP replies that load an XML reader heavily through deep nesting, repeated prefix
 * declarations, attribute defaults from a DTD or long attribute lists. deepSoapReplies and
 * declaredSoapReplies compose a few document shapes as text and pass each through encodedSoapReply
 * once per requested encoding, so the list is grouped by shape. encodedSoapReply puts the XML
 * declaration in front, so the texts must come without one. crowdedSoapReply stands apart and
 * returns only the bytes of one UTF-8 document.
 */
#include "testsupport/hostilesoapreplies.h"

namespace ov::test {

namespace {

const char *const envelopeNamespace = "http://www.w3.org/2003/05/soap-envelope";

struct EncodingForm
{
    SoapEncoding encoding;
    const char *name;
    const char *declared;
};

// The forms with a byte order mark declare plain utf-16 and leave the order to the mark; those
// without one name the order in the declaration.
const EncodingForm forms[] = {{SoapEncoding::Utf8, "UTF-8", "utf-8"},
                              {SoapEncoding::Utf16LittleEndianWithBom, "UTF-16LE with BOM", "utf-16"},
                              {SoapEncoding::Utf16LittleEndian, "UTF-16LE", "utf-16le"},
                              {SoapEncoding::Utf16BigEndianWithBom, "UTF-16BE with BOM", "utf-16"},
                              {SoapEncoding::Utf16BigEndian, "UTF-16BE", "utf-16be"}};

const EncodingForm &formOf(SoapEncoding encoding)
{
    for (const EncodingForm &form : forms) {
        if (form.encoding == encoding)
            return form;
    }
    return forms[0];
}

} // namespace

HostileSoapReply encodedSoapReply(const QString &name, const QString &text, SoapEncoding encoding)
{
    const EncodingForm &form = formOf(encoding);
    const QString declared =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(QLatin1String(form.declared)) + text;
    QByteArray body;
    if (encoding == SoapEncoding::Utf8) {
        body = declared.toUtf8();
    } else {
        const bool bigEndian =
            encoding == SoapEncoding::Utf16BigEndian || encoding == SoapEncoding::Utf16BigEndianWithBom;
        // Writes one UTF-16 code unit in the chosen byte order: 0x0222 becomes 22 02 in little
        // endian and 02 22 in big endian.
        const auto append = [&body, bigEndian](ushort unit) {
            const char high = char(unit >> 8);
            const char low = char(unit & 0xff);
            body.append(bigEndian ? high : low).append(bigEndian ? low : high);
        };
        // The mark goes through the same lambda as the text, so it comes out as FF FE or FE FF to
        // match what follows.
        if (encoding == SoapEncoding::Utf16LittleEndianWithBom || encoding == SoapEncoding::Utf16BigEndianWithBom)
            append(0xfeff);
        for (const QChar c : declared)
            append(c.unicode());
    }
    return {QStringLiteral("%1, %2").arg(name, QLatin1String(form.name)), body, QLatin1String(form.declared)};
}

QList<HostileSoapReply> deepSoapReplies(int levels, const QList<SoapEncoding> &encodings)
{
    const QString envelope = QStringLiteral("<soap:Envelope xmlns:soap=\"%1\"><soap:Body>").arg(QLatin1String(envelopeNamespace));
    const QString response = QStringLiteral("<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\">");
    const QString nested = QStringLiteral("<n>").repeated(levels) + QStringLiteral("</n>").repeated(levels);
    const QString close = QStringLiteral("</CheckStatusResponse></soap:Body></soap:Envelope>");
    // 900 levels down, an element that stops a reader without namespace processing ("Attribute
    // 'xmlns:x' redefined") while KDSoap's reads on.
    const int above = qMin(900, levels);
    // The closing tags mirror the opening ones around the redeclaring element. With levels = 1000
    // there are 900 elements outside it and 100 inside, 1001 deep in all; with 900 levels or fewer
    // it is the innermost element.
    const QString redeclaredBelow = QStringLiteral("<n>").repeated(above)
                                    + QStringLiteral("<x:n xmlns:x=\"urn:a\" xmlns:x=\"urn:b\">")
                                    + QStringLiteral("<n>").repeated(levels - above) + QStringLiteral("</n>").repeated(levels - above)
                                    + QStringLiteral("</x:n>") + QStringLiteral("</n>").repeated(above);
    struct Shape
    {
        const char *name;
        QString text;
    };
    const QList<Shape> shapes{
        {"nested", envelope + response + nested + close},
        // U+0222: its low byte is '"', which ended an attribute value for a byte scan.
        {"nested with a quote-like character",
         envelope
             + QStringLiteral("<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\" x=\"%1\">")
                   .arg(QChar(0x0222))
             + nested + close},
        {"prefix declared twice at the root",
         QStringLiteral("<soap:Envelope xmlns:soap=\"urn:a\" xmlns:soap=\"%1\"><soap:Body>")
                 .arg(QLatin1String(envelopeNamespace))
             + response + nested + close},
        {"prefix declared twice 900 levels down", envelope + response + redeclaredBelow + close},
    };
    QList<HostileSoapReply> replies;
    for (const Shape &shape : shapes) {
        for (const SoapEncoding encoding : encodings)
            replies << encodedSoapReply(QStringLiteral("%1, %2 levels").arg(QLatin1String(shape.name)).arg(levels),
                                        shape.text, encoding);
    }
    return replies;
}

QList<HostileSoapReply> declaredSoapReplies(const QList<SoapEncoding> &encodings)
{
    // One arg call fills all three places, so a percent sign inside the declarations or elements
    // is not taken for a placeholder.
    const auto reply = [](const QString &declarations, const QString &elements) {
        return QStringLiteral("<!DOCTYPE soap:Envelope [%1]><soap:Envelope xmlns:soap=\"%2\"><soap:Body>"
                              "<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\">"
                              "<CheckStatusResult>true</CheckStatusResult>%3</CheckStatusResponse></soap:Body>"
                              "</soap:Envelope>")
            .arg(declarations, QLatin1String(envelopeNamespace), elements);
    };
    // Declares count attributes b0, b1 and so on for element n, each with a default of size
    // characters. A reader that applies defaults adds them to each n, so a short text grows: 60
    // times 4096 is 245760 characters per element, about 983 million over 4000 elements.
    const auto defaults = [](int count, int size) {
        QString list = QStringLiteral("<!ATTLIST n");
        const QString value(size, QLatin1Char('x'));
        for (int i = 0; i < count; ++i)
            list += QStringLiteral(" b%1 CDATA '%2'").arg(i).arg(value);
        return list + QLatin1Char('>');
    };
    struct Shape
    {
        const char *name;
        QString text;
    };
    // The last shape declares its attribute for u while the body holds only n elements, so no
    // default is ever applied and the work lies in reading the declarations and finding none that
    // match.
    const QList<Shape> shapes{
        {"60 defaults of 4 KB on 4000 elements", reply(defaults(60, 4096), QStringLiteral("<n/>").repeated(4000))},
        {"2000 defaults on 100 elements", reply(defaults(2000, 0), QStringLiteral("<n/>").repeated(100))},
        {"40000 unused declarations before 40000 elements",
         reply(QStringLiteral("<!ATTLIST u a CDATA ''>").repeated(40000), QStringLiteral("<n/>").repeated(40000))},
    };
    QList<HostileSoapReply> replies;
    for (const Shape &shape : shapes) {
        for (const SoapEncoding encoding : encodings)
            replies << encodedSoapReply(QLatin1String(shape.name), shape.text, encoding);
    }
    return replies;
}

QByteArray crowdedSoapReply(int attributes)
{
    QByteArray added;
    // Each attribute takes six fixed characters plus the digits of its number, so 12 bytes suffice
    // for numbers of up to six digits. The number also keeps the names distinct, as XML allows no
    // attribute twice in one tag.
    added.reserve(attributes * 12);
    for (int i = 0; i < attributes; ++i)
        added += " a" + QByteArray::number(i) + "=\"v\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + QByteArray(envelopeNamespace)
           + "\"><soap:Body><CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\"" + added
           + "><CheckStatusResult>true</CheckStatusResult></CheckStatusResponse></soap:Body></soap:Envelope>";
}

} // namespace ov::test
