/*
 * Checks how a dead key and the text typed after it are joined into one string. Each row of
 * compose_data() names a dead key, a text and the expected result, and compose() runs once per row
 * on a fresh DeadKeyComposition, so no row leans on another. The rows cover a single precomposed
 * letter, a letter followed by a combining mark, and the fallback of the text followed by the dead
 * key itself.
 */
#include "content/deadkeycomposition.h"
#include "testsupport/testmain.h"

#include <QtTest>

class tst_DeadKeyComposition : public QObject
{
    Q_OBJECT

private slots:
    // Pins the number size() reports, so a change to the table that alters its size has to change
    // this number too.
    void tableSize() { QCOMPARE(DeadKeyComposition().size(), 777); }

    void compose_data()
    {
        QTest::addColumn<QString>("deadKey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("composed");
        const QString acute(QChar(0x00B4));
        QTest::newRow("acute-e") << acute << QStringLiteral("e") << QString(QChar(0x00E9));
        QTest::newRow("apostrophe-c") << QStringLiteral("'") << QStringLiteral("c") << QString(QChar(0x00E7));
        QTest::newRow("apostrophe-C") << QStringLiteral("'") << QStringLiteral("C") << QString(QChar(0x00C7));
        QTest::newRow("ring-w-precomposed") << QString(QChar(0x02DA)) << QStringLiteral("w") << QString(QChar(0x1E98));
        // Unicode has a single character for w with ring (U+1E98) but none for W, so the result
        // here is two characters, the letter and the combining ring U+030A.
        QTest::newRow("ring-W-combining") << QString(QChar(0x02DA)) << QStringLiteral("W")
                                          << QStringLiteral("W") + QChar(0x030A);
        QTest::newRow("stroke-L") << QStringLiteral("-") << QStringLiteral("L") << QString(QChar(0x0141));
        QTest::newRow("stroke-n-has-none") << QStringLiteral("-") << QStringLiteral("n") << QStringLiteral("n-");
        QTest::newRow("dot-below-z") << QStringLiteral(".") << QStringLiteral("z") << QString(QChar(0x1E93));
        QTest::newRow("cedilla-a") << QString(QChar(0x00B8)) << QStringLiteral("a") << QStringLiteral("a") + QChar(0x0327);
        QTest::newRow("dot-above-J") << QString(QChar(0x02D9)) << QStringLiteral("J") << QStringLiteral("J") + QChar(0x0307);
        // The fallback appends the dead key as it came, the spacing U+02D9, where the J above gets
        // the combining U+0307.
        QTest::newRow("dot-above-j-has-none") << QString(QChar(0x02D9)) << QStringLiteral("j")
                                              << QStringLiteral("j") + QChar(0x02D9);
        // Here and in the next two rows the dead key is itself a combining mark, not a spacing
        // accent.
        QTest::newRow("caron-c") << QString(QChar(0x030C)) << QStringLiteral("c") << QString(QChar(0x010D));
        QTest::newRow("horn-o") << QString(QChar(0x031B)) << QStringLiteral("o") << QString(QChar(0x01A1));
        QTest::newRow("hook-o") << QString(QChar(0x0309)) << QStringLiteral("o") << QString(QChar(0x1ECF));
        QTest::newRow("space-types-the-accent") << acute << QStringLiteral(" ") << acute;
        QTest::newRow("digit-then-accent") << acute << QStringLiteral("1") << QStringLiteral("1") + acute;
        QTest::newRow("no-text-gives-accent") << acute << QString() << acute;
        // One e after this accent would become U+00E9; two are left alone and the accent follows
        // them.
        QTest::newRow("longer-text-never-a-base") << acute << QStringLiteral("ee") << QStringLiteral("ee") + acute;
        QTest::newRow("unknown-dead-key") << QStringLiteral("#") << QStringLiteral("e") << QStringLiteral("e#");
    }

    void compose()
    {
        QFETCH(QString, deadKey);
        QFETCH(QString, text);
        QFETCH(QString, composed);
        QCOMPARE(DeadKeyComposition().compose(text, deadKey), composed);
    }
};

OV_TEST_MAIN(tst_DeadKeyComposition)
#include "tst_deadkeycomposition.moc"
