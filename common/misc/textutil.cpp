/*
 * Stateless helpers that decode and filter text and turn numbers into short byte forms.
 */
#include "misc/textutil.h"

#include <QTextCodec>

QString decodeUtf8OrLatin1(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut off at the end is not valid UTF-8 either.
    return state.invalidChars > 0 || state.remainingChars > 0 ? QString::fromLatin1(bytes) : text;
}

QString sanitizeHostname(const QString &text)
{
    // The cut comes before the filter, so dropped bytes count towards the 127. "My_Box-1" becomes
    // "mybox-1".
    const QByteArray bytes = text.toLower().toLocal8Bit().left(127);
    QString result;
    for (const char c : bytes) {
        if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
            result += QLatin1Char(c);
    }
    return result;
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString withoutLineBreaks(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char('\r'));
    result.remove(QLatin1Char('\n'));
    return result;
}

QByteArray numberToBytes(uint64_t number)
{
    QByteArray bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        const char byte = char((number >> shift) & 0xff);
        // Zero bytes are skipped only until the first other byte: 256 gives 01 00, 0 gives
        // nothing. The Base64 and hex forms build on this, so they are empty for 0 too.
        if (!bytes.isEmpty() || byte != 0)
            bytes += byte;
    }
    return bytes;
}

QByteArray numberToBase64(uint64_t number)
{
    return numberToBytes(number).toBase64();
}

QByteArray numberToHex(uint64_t number)
{
    return numberToBytes(number).toHex();
}

bool isDigitsOnly(const char *text)
{
    // A null pointer ends the loop at once and gives true, like an empty text.
    for (; text && *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}
