#ifndef SOAP_SOAPCONVERT_H
#define SOAP_SOAPCONVERT_H

#include <KDSoapClient/KDSoapValue.h>
#include <QByteArray>
#include <QString>
#include <QVariant>

// The conversions shared by every generated writer and reader: member values to and from the
// variants of KDSoap values, the placing of a child, enumeration tables and the pattern test of
// the simple types. Readers never fail: a value that does not convert gives the type's default.
class SoapConvert
{
public:
    enum PlaceFlag {
        Plain = 0,
        Nillable = 1,  // the schema declares the element nillable
        TestNil = 2,   // an optional child: added only when KDSoap does not count it as nil
        Attribute = 4  // an XML attribute: namespace, but no qualified mark
    };

    struct EnumName {
        const char *name;
        int value;
    };

    static void placeChild(KDSoapValueList &list, KDSoapValue &child, const QString &ns, int flags);

    // Writing. Characters that XML 1.0 cannot carry (lone surrogates, control characters other than
    // tab, line feed and carriage return, U+FFFE and U+FFFF) become U+FFFD: Qt's XML writer would
    // otherwise drop them silently or, for a lone surrogate, corrupt the whole body.
    static QString xmlText(const QString &text);
    static QVariant textVariant(const QString &text);
    // xs:decimal has no exponent form: the shortest fixed-point text that reads back to the same float.
    static QString decimalText(float value);
    static QVariant decimalVariant(float value);
    static QVariant base64Variant(const QByteArray &bytes);

    // Reading.
    static QString readText(const QVariant &value);
    static qint32 readInt(const QVariant &value);
    static quint32 readUInt(const QVariant &value);
    static qint64 readLong(const QVariant &value);
    static bool readBool(const QVariant &value);
    static float readDecimal(const QVariant &value);
    static QByteArray readBytes(const QVariant &value);

    // Enumerations: the name of a number (an invalid variant and a debug line for a number outside
    // the table), and the number of a name (false and a debug line for a name outside it).
    static QVariant enumName(int value, const EnumName *table, int count);
    static bool enumValue(const QVariant &value, const EnumName *table, int count, const char *className,
                          int *number);

    // Logs `message` at debug level when `text` does not match the whole pattern.
    static void checkPattern(const QString &text, const QString &pattern, const char *message);

    // Received text for a log line: control characters escaped, cut to a bounded length.
    static QString logSafe(const QString &text);
    static constexpr int maxLoggedText = 200;
};

#endif
