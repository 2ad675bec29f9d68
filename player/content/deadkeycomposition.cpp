/*
 * Builds a lookup table of accented letters once, in the constructor, and answers each key press
 * from it. The constructor feeds lists of letters through add, which composes the text for each
 * pair, then writes the exceptions and the letters with stroke straight into the table. compose
 * only reads the table, so a pair that is not in it falls back to the two texts side by side.
 */
#include "content/deadkeycomposition.h"

#include <QChar>

namespace {

QString character(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

} // namespace

DeadKeyComposition::DeadKeyComposition()
{
    const QString all = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    const QString diaeresis = QStringLiteral("abceghijklmnopqstuvwxyz");
    const QString ring = QStringLiteral("adegijouvwxy");
    add(character(0x00B4), all, QChar(0x0301));
    add(QStringLiteral("'"), all, QChar(0x0301));
    // Must come after the apostrophe line above, which stored c with an acute accent; these two
    // entries overwrite it. The acute accent U+00B4 keeps that form.
    m_table[QStringLiteral("c")][QStringLiteral("'")] = character(0x00E7);
    m_table[QStringLiteral("C")][QStringLiteral("'")] = character(0x00C7);
    add(QStringLiteral("`"), QStringLiteral("abcefghiklmnoprstuvwxyz"), QChar(0x0300));
    add(QStringLiteral("^"), QStringLiteral("abcdeghijklmnorsuvwxyz"), QChar(0x0302));
    add(QStringLiteral("\""), diaeresis, QChar(0x0308));
    add(character(0x00A8), diaeresis, QChar(0x0308));
    add(QStringLiteral("~"), QStringLiteral("abcdefgijklmnopqrstuvwxyz"), QChar(0x0303));
    add(character(0x00B8), QStringLiteral("acdefghiklmnoqrstuv"), QChar(0x0327));
    add(character(0x02DB), QStringLiteral("acehikmnorstuvz"), QChar(0x0328));
    add(character(0x031B), QStringLiteral("ou"), QChar(0x031B));
    add(character(0x02DD), QStringLiteral("acegijlmnopqrsuvwyz"), QChar(0x030B));
    add(character(0x00AF), all, QChar(0x0304));
    add(character(0x030C), QStringLiteral("acdeghijklmnorstuvwxyz"), QChar(0x030C));
    add(character(0x02D8), QStringLiteral("acegikmnoprstuvwxy"), QChar(0x0306));
    add(character(0x02DA), ring, QChar(0x030A));
    add(character(0x00B0), ring, QChar(0x030A));
    add(QStringLiteral("."), all, QChar(0x0323));
    add(character(0x02D9), QStringLiteral("abcdefghklmnopqrstuvwxyz"), QChar(0x0307));
    // The list above leaves out i and j, so only the capital J is entered here, as two characters.
    m_table[QStringLiteral("J")][character(0x02D9)] = QStringLiteral("J") + QChar(0x0307);
    add(character(0x0309), QStringLiteral("aeiouy"), QChar(0x0309));

    // Letters with stroke have no combining form.
    const QString minus = QStringLiteral("-");
    // Both cases are spelled out because the code points have no fixed distance: a is U+2C65 but A
    // is U+023A.
    const struct {
        char letter;
        char32_t lower;
        char32_t upper;
    } strokes[] = {{'a', 0x2C65, 0x023A}, {'b', 0x0180, 0x0243}, {'c', 0x023C, 0x023B}, {'d', 0x0111, 0x0110},
                   {'e', 0x0247, 0x0246}, {'f', 0xA799, 0xA798}, {'g', 0x01E5, 0x01E4}, {'h', 0x0127, 0x0126},
                   {'i', 0x0268, 0x0197}, {'j', 0x0249, 0x0248}, {'k', 0xA741, 0xA740}, {'l', 0x0142, 0x0141},
                   {'o', 0x00F8, 0x00D8}, {'p', 0x1D7D, 0x2C63}, {'q', 0xA757, 0xA756}, {'r', 0x024D, 0x024C},
                   {'t', 0x0167, 0x0166}, {'y', 0x024F, 0x024E}, {'z', 0x01B6, 0x01B5}};
    for (const auto &stroke : strokes) {
        const QChar letter = QLatin1Char(stroke.letter);
        m_table[QString(letter)][minus] = character(stroke.lower);
        m_table[QString(letter.toUpper())][minus] = character(stroke.upper);
    }
}

// Letters must be lower case; the capitals are derived here. An e with U+0301 becomes the single
// character U+00E9, while b with the same mark stays two characters. A pair that exists already is
// overwritten.
void DeadKeyComposition::add(const QString &deadKey, const QString &letters, QChar mark, bool upper)
{
    for (const QChar letter : letters) {
        m_table[QString(letter)][deadKey] = (QString(letter) + mark).normalized(QString::NormalizationForm_C);
        if (upper)
            m_table[QString(letter.toUpper())][deadKey] =
                (QString(letter.toUpper()) + mark).normalized(QString::NormalizationForm_C);
    }
}

// A letter without an entry keeps both texts: n after the degree sign gives n followed by that
// sign.
QString DeadKeyComposition::compose(const QString &text, const QString &deadKey) const
{
    if (text == QLatin1String(" "))
        return deadKey;
    const auto base = m_table.constFind(text);
    if (base != m_table.cend()) {
        const auto composed = base->constFind(deadKey);
        if (composed != base->cend())
            return *composed;
    }
    return text + deadKey;
}

// Counts composed texts, not base letters.
int DeadKeyComposition::size() const
{
    int entries = 0;
    for (const auto &row : m_table)
        entries += row.size();
    return entries;
}
