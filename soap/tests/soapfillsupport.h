/*
 * Each helper draws from the generator the caller passes in and advances it, and keeps no state of
 * its own. The same seed therefore gives the same values only as long as the order of calls stays
 * the same. Texts and byte arrays are never empty.
 */
#ifndef SOAP_TESTS_SOAPFILLSUPPORT_H
#define SOAP_TESTS_SOAPFILLSUPPORT_H

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

// Random member values for the generated filler: texts that XML can carry unchanged (no carriage
// return, which XML turns into a line feed), numbers over their whole range, valid pattern texts.
namespace SoapFillSupport {

inline bool present(QRandomGenerator &rng) { return rng.bounded(2) == 1; }

inline QString text(QRandomGenerator &rng)
{
    static const QString alphabet = QStringLiteral("abcXYZ019 <>&\"'\t\n\u00e9\u20ac\u4e2d");
    const int n = int(rng.bounded(12));
    QString out;
    for (int i = 0; i < n; ++i)
        out += alphabet.at(int(rng.bounded(alphabet.size())));
    // One text in eight ends in a character outside the basic plane, which takes two UTF-16 units
    // and so cannot come from the alphabet, picked unit by unit.
    if (rng.bounded(8) == 0)
        out += QString::fromUcs4(U"\U0001F600");
    return out.isEmpty() ? QStringLiteral("x") : out;
}

inline qint32 int32(QRandomGenerator &rng) { return qint32(rng.generate()); }
inline quint32 uint32(QRandomGenerator &rng) { return rng.generate(); }
inline qint64 int64(QRandomGenerator &rng) { return qint64(rng.generate64()); }
inline bool boolean(QRandomGenerator &rng) { return present(rng); }

inline float decimal(QRandomGenerator &rng)
{
    // The divisor runs from 1 to 1000, never zero: a draw of 0.75 gives 500000, and divided by 250
    // that is 2000.
    return float(rng.generateDouble() * 2e6 - 1e6) / float(1 + rng.bounded(1000));
}

inline QByteArray bytes(QRandomGenerator &rng)
{
    QByteArray out(int(rng.bounded(16)) + 1, '\0');
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

inline QString guid(QRandomGenerator &rng)
{
    static const char hex[] = "0123456789abcdefABCDEF";
    QString out;
    for (int group : {8, 4, 4, 4, 12}) {
        if (!out.isEmpty())
            out += QLatin1Char('-');
        for (int i = 0; i < group; ++i)
            out += QLatin1Char(hex[rng.bounded(22)]);
    }
    return out;
}

inline QString dateTime(QRandomGenerator &rng)
{
    // Days stop at 28, so every month has them.
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(2000 + rng.bounded(30))
        .arg(1 + rng.bounded(12), 2, 10, QLatin1Char('0'))
        .arg(1 + rng.bounded(28), 2, 10, QLatin1Char('0'))
        .arg(rng.bounded(24), 2, 10, QLatin1Char('0'))
        .arg(rng.bounded(60), 2, 10, QLatin1Char('0'))
        .arg(rng.bounded(60), 2, 10, QLatin1Char('0'));
}

} // namespace SoapFillSupport

#endif
