#include "archive/codepage437codec.h"

#include "testsupport/testmain.h"

#include <QtTest>

class TestCodePage437Codec : public QObject
{
    Q_OBJECT

private slots:
    void decodesAsTheSystemsCodec();
    void encodesBackWhatItDecodes();
};

void TestCodePage437Codec::decodesAsTheSystemsCodec()
{
    // Names used to be decoded by the system's codec (ICU's table of the
    // code page); the table gives every printable byte the same character,
    // but for 0xE6: MICRO SIGN, as the code page's Unicode mapping and the
    // Windows tools that write such archives have it, where ICU has GREEK
    // SMALL LETTER MU (the same glyph).
    QTextCodec *system = QTextCodec::codecForName("IBM437");
    if (!system)
        QSKIP("this Qt has no IBM437 codec");
    QTextCodec *ours = CodePage437Codec::instance();
    QStringList differences;
    for (int byte = 0x20; byte < 0x100; ++byte) {
        if (byte == 0x7f)
            continue;
        const QByteArray one(1, char(byte));
        const QString expected = byte == 0xe6 ? QStringLiteral("\u00b5") : system->toUnicode(one);
        const QString actual = ours->toUnicode(one);
        if (actual != expected)
            differences << QStringLiteral("0x%1: U+%2 instead of U+%3")
                               .arg(byte, 2, 16)
                               .arg(actual.isEmpty() ? 0 : actual.at(0).unicode(), 4, 16, QLatin1Char('0'))
                               .arg(expected.isEmpty() ? 0 : expected.at(0).unicode(), 4, 16, QLatin1Char('0'));
    }
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
}

void TestCodePage437Codec::encodesBackWhatItDecodes()
{
    QByteArray all;
    for (int byte = 1; byte < 0x100; ++byte)
        all += char(byte);
    QTextCodec *codec = CodePage437Codec::instance();
    QCOMPARE(codec->fromUnicode(codec->toUnicode(all)), all);
    // A character the code page lacks.
    QTextCodec::ConverterState state;
    QCOMPARE(codec->fromUnicode(QStringLiteral("a\u20acb").constData(), 3, &state), QByteArray("a?b"));
    QCOMPARE(state.invalidChars, 1);
}

OV_TEST_MAIN(TestCodePage437Codec)
#include "tst_codepage437codec.moc"
