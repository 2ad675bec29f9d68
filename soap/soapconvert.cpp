/*
 * Converts member values to the variants that KDSoap values carry and back, and places child
 * elements. Writers first make the value fit for XML: text loses its forbidden characters and
 * floats become plain decimals. Integer readers share toInteger, which does the parsing and the
 * range check, and replace a failure by 0. Problems with text, enumerations and patterns go to the
 * debug log, with received enumeration names passed through logSafe first.
 */
#include "soap/soapconvert.h"

#include <QMessageLogger>
#include <QRegExp>

#include <cmath>
#include <limits>

namespace {

bool isXmlChar(uint ucs)
{
    if (ucs < 0x20)
        return ucs == 0x9 || ucs == 0xA || ucs == 0xD;
    // Surrogates pass this test; the callers check them first, since only a lone one is wrong.
    return ucs != 0xFFFE && ucs != 0xFFFF;
}

// The text of a received value, trimmed as XML Schema trims the lexical form of numbers and booleans.
QString lexical(const QVariant &value)
{
    return value.toString().trimmed();
}

// Integer variants are taken as numbers and everything else is parsed as decimal text, so "5.5"
// fails. *out is written only on success.
bool toInteger(const QVariant &value, qint64 low, qint64 high, qint64 *out)
{
    bool ok = false;
    qint64 v = 0;
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
        v = value.toLongLong(&ok);
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong u = value.toULongLong(&ok);
        // Without this test the cast below would turn 18446744073709551615 into -1, which could
        // pass the range check.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            ok = false;
        v = qint64(u);
        break;
    }
    default:
        v = lexical(value).toLongLong(&ok, 10);
        break;
    }
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

} // namespace

// The flags combine as bits: Nillable with TestNil is 3. The child is modified even when it is
// then left out of the list.
void SoapConvert::placeChild(KDSoapValueList &list, KDSoapValue &child, const QString &ns, int flags)
{
    child.setNamespaceUri(ns);
    if (!(flags & Attribute))
        child.setQualified(true);
    if (flags & Nillable)
        child.setNillable(true);
    if ((flags & TestNil) && child.isNil())
        return;
    list.append(child);
}

QString SoapConvert::xmlText(const QString &text)
{
    const int n = text.size();
    const QChar *c = text.constData();
    int i = 0;
    for (; i < n; ++i) {
        const ushort u = c[i].unicode();
        // A high and a low surrogate together are one valid character, so both units are skipped.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(c[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(u) || !isXmlChar(u))
            break;
    }
    // Usual case: nothing to replace, and the text is returned without a deep copy.
    if (i == n)
        return text;
    QString out = text;
    int replaced = 0;
    // Starts at the first bad unit, as all before it passed. Each bad unit is replaced by one
    // other, so the length stays: "a", U+0001, "b" becomes "a", U+FFFD, "b".
    for (int j = i; j < n; ++j) {
        const ushort u = out.at(j).unicode();
        if (QChar::isHighSurrogate(u) && j + 1 < n && QChar::isLowSurrogate(out.at(j + 1).unicode())) {
            ++j;
            continue;
        }
        if (QChar::isSurrogate(u) || !isXmlChar(u)) {
            out[j] = QChar(QChar::ReplacementCharacter);
            ++replaced;
        }
    }
    QMessageLogger().debug("Replaced %d characters that XML cannot carry", replaced);
    return out;
}

QVariant SoapConvert::textVariant(const QString &text)
{
    return QVariant(xmlText(text));
}

QString SoapConvert::decimalText(float value)
{
    if (!std::isfinite(value)) {
        QMessageLogger().debug("A decimal that is not a finite number is written as 0");
        return QStringLiteral("0");
    }
    // FLT_TRUE_MIN needs 45 decimals; every float reads back exactly from at most that many.
    for (int decimals = 0; decimals < 60; ++decimals) {
        // For 0.1f the text "0" reads back as another number and "0.1" as the same one, so the
        // loop ends at one decimal.
        const QString text = QString::number(double(value), 'f', decimals);
        bool ok = false;
        if (text.toFloat(&ok) == value && ok)
            return text;
    }
    return QString::number(double(value), 'f', 60);
}

QVariant SoapConvert::decimalVariant(float value)
{
    return QVariant(decimalText(value));
}

QVariant SoapConvert::base64Variant(const QByteArray &bytes)
{
    return QVariant(QString::fromLatin1(bytes.toBase64()));
}

QString SoapConvert::readText(const QVariant &value)
{
    if (value.userType() == QMetaType::QString)
        return value.toString();
    if (value.canConvert<QString>())
        return value.toString();
    return QString();
}

qint32 SoapConvert::readInt(const QVariant &value)
{
    qint64 v = 0;
    // A value out of range gives 0 and is not clamped: "2147483648" reads as 0.
    return toInteger(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), &v) ? qint32(v) : 0;
}

quint32 SoapConvert::readUInt(const QVariant &value)
{
    qint64 v = 0;
    return toInteger(value, 0, std::numeric_limits<quint32>::max(), &v) ? quint32(v) : 0u;
}

qint64 SoapConvert::readLong(const QVariant &value)
{
    qint64 v = 0;
    return toInteger(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), &v) ? v : 0;
}

bool SoapConvert::readBool(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    const QString text = lexical(value);
    // The comparison is case-sensitive: " true " is true after trimming, "TRUE" is false.
    return text == QLatin1String("true") || text == QLatin1String("1");
}

float SoapConvert::readDecimal(const QVariant &value)
{
    if (value.userType() == QMetaType::Float)
        return value.toFloat();
    bool ok = false;
    const float v = lexical(value).toFloat(&ok);
    // toFloat accepts "inf" and "nan" as numbers, so the result must also be finite; both read as
    // 0.
    return ok && std::isfinite(v) ? v : 0.0f;
}

QByteArray SoapConvert::readBytes(const QVariant &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

QVariant SoapConvert::enumName(int value, const EnumName *table, int count)
{
    for (int i = 0; i < count; ++i) {
        if (table[i].value == value)
            return QVariant(QString::fromLatin1(table[i].name));
    }
    QMessageLogger().debug("Unknown enum %d passed.", value);
    return QVariant();
}

bool SoapConvert::enumValue(const QVariant &value, const EnumName *table, int count, const char *className,
                            int *number)
{
    const QString text = value.toString();
    for (int i = 0; i < count; ++i) {
        // The name must match exactly, with no trimming and with the same case. Without a match
        // *number keeps its old value.
        if (text == QLatin1String(table[i].name)) {
            *number = table[i].value;
            return true;
        }
    }
    QMessageLogger().debug("Unknown enum value '%s' passed to '%s'.", logSafe(text).toLocal8Bit().constData(),
                           className);
    return false;
}

void SoapConvert::checkPattern(const QString &text, const QString &pattern, const char *message)
{
    const QRegExp expression(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    // A mismatch is only logged; the caller is not told.
    if (!expression.exactMatch(text))
        QMessageLogger().debug("%s", message);
}

QString SoapConvert::logSafe(const QString &text)
{
    QString out;
    const int n = qMin(text.size(), int(maxLoggedText));
    out.reserve(n + 8);
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // The backslash is escaped as well, so an escape in the log cannot be confused with
        // received text: a line feed becomes \x0a and a backslash \x5c.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\'))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // The limit counts characters before escaping: 201 characters give the first 200 and the dots,
    // and escapes can make the line longer.
    if (text.size() > n)
        out += QStringLiteral("...");
    return out;
}
