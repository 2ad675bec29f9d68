/*
 * Checks how single XML attributes of a playlist are read as int, string, bool and enum, and which
 * states a read object can be in. The attribute tests build a one-element document, read one
 * attribute and compare three outcomes together: the returned value, the error flag and the exact
 * list of logged messages. Most cases come from data tables, where the text "absent" leaves the
 * attribute out. The log is set up before the reader is called, so that it sees what the reader
 * writes.
 */
#include "messagelog.h"
#include "playlist/playlistdata.h"
#include "testsupport/testmain.h"

#include <QDomDocument>

using namespace ov::psdata;

namespace {

const QString kClass = QStringLiteral("Sample");

// Parses one element; "absent" in a data row means: leave the attribute out.
QDomElement element(QDomDocument &document, const QString &name, const QString &text)
{
    // The returned element is a handle to a node of this document, not a copy, so the caller owns
    // the document and keeps it as long as the element is used.
    document.setContent(QStringLiteral("<E/>"));
    QDomElement e = document.documentElement();
    // An empty text still creates the attribute, with an empty value. That keeps the "empty" rows
    // apart from the "absent" ones.
    if (text != QLatin1String("absent"))
        e.setAttribute(name, text);
    return e;
}

// Gives the tests a way to call setRead() and so to stand for a reader that has finished, with or
// without an error.
class Sample : public PlaylistData
{
public:
    static Sample read(bool error)
    {
        Sample s;
        s.setRead(error);
        return s;
    }
};

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added.
class TestPlaylistData : public QObject
{
    Q_OBJECT

private slots:
    void flags();
    void intAttribute_data();
    void intAttribute();
    void stringAttribute_data();
    void stringAttribute();
    void boolAttribute_data();
    void boolAttribute();
    void enumAttribute_data();
    void enumAttribute();
    void errorIsNeverReset();
    void silencedCategoryStillSetsError();
};

// Walks through the three states: not read yet (null and not valid), read without error (valid),
// and read with an error (not null, yet not valid).
void TestPlaylistData::flags()
{
    const Sample fresh;
    QVERIFY(fresh.isNull());
    QVERIFY(!fresh.isNotNull());
    QVERIFY(!fresh.isValid());

    const Sample clean = Sample::read(false);
    QVERIFY(clean.isNotNull());
    QVERIFY(clean.isValid());

    Sample broken = Sample::read(true);
    QVERIFY(broken.isNotNull());
    QVERIFY(!broken.isValid());
    // Assignment takes over the state of the source, so an earlier error does not stick to the
    // object.
    broken = clean;
    QVERIFY(broken.isValid());
}

void TestPlaylistData::intAttribute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("required");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message"); // empty: nothing may be logged, and no error

    const QString missing = QStringLiteral("Sample: Missing attribute: n");
    const QString notInt = QStringLiteral("Sample: n is not an int");
    QTest::newRow("negative") << "-5" << true << -5 << QString();
    QTest::newRow("zero") << "0" << true << 0 << QString();
    QTest::newRow("largest") << "2147483647" << true << 2147483647 << QString();
    // For an optional attribute -1 stands for both absent and unreadable, without error or
    // message, so the result alone does not tell the two apart.
    QTest::newRow("absent-optional") << "absent" << false << -1 << QString();
    QTest::newRow("letters-optional") << "abc" << false << -1 << QString();
    QTest::newRow("absent-required") << "absent" << true << -1 << missing;
    QTest::newRow("letters-required") << "abc" << true << -1 << notInt;
    QTest::newRow("empty-required") << "" << true << -1 << notInt;
    // One more than the largest int, 2147483647: the reader must refuse it and not wrap round to a
    // negative number.
    QTest::newRow("out-of-range-required") << "2147483648" << true << -1 << notInt;
    // Guards against a conversion that detects the base by itself and would read this as 16.
    QTest::newRow("hex-is-not-decimal") << "0x10" << true << -1 << notInt;
}

void TestPlaylistData::intAttribute()
{
    QFETCH(QString, text);
    QFETCH(bool, required);
    QFETCH(int, value);
    QFETCH(QString, message);

    QDomDocument document;
    const QDomElement e = element(document, QStringLiteral("n"), text);
    MessageLog log;
    bool error = false;
    QCOMPARE(readIntAttribute(e, QStringLiteral("n"), required, kClass, error), value);
    // The message column also gives the expected flag: "abc" when required expects a message and
    // so an error, while "abc" when optional expects neither.
    QCOMPARE(error, !message.isEmpty());
    QCOMPARE(log.texts(), message.isEmpty() ? QStringList() : QStringList{message});
}

void TestPlaylistData::stringAttribute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    // The surrounding blanks must survive: the value is not trimmed.
    QTest::newRow("kept-unchanged") << " a b " << true << " a b " << QString();
    QTest::newRow("empty-required-is-no-error") << "" << true << "" << QString();
    QTest::newRow("absent-optional") << "absent" << false << "" << QString();
    QTest::newRow("absent-required") << "absent" << true << "" << "Sample: Missing attribute: s";
}

void TestPlaylistData::stringAttribute()
{
    QFETCH(QString, text);
    QFETCH(bool, required);
    QFETCH(QString, value);
    QFETCH(QString, message);

    QDomDocument document;
    const QDomElement e = element(document, QStringLiteral("s"), text);
    MessageLog log;
    bool error = false;
    QCOMPARE(readStringAttribute(e, QStringLiteral("s"), required, kClass, error), value);
    QCOMPARE(error, !message.isEmpty());
    QCOMPARE(log.texts(), message.isEmpty() ? QStringList() : QStringList{message});
}

// Only "true" in any case and "1" count as true. Other texts are plain false, not an error, and
// blanks are not trimmed, so " true" is false.
void TestPlaylistData::boolAttribute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("value");

    QTest::newRow("true") << "true" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("tRuE") << "tRuE" << true;
    QTest::newRow("one") << "1" << true;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("padded") << " true" << false;
    QTest::newRow("absent") << "absent" << false;
}

void TestPlaylistData::boolAttribute()
{
    QFETCH(QString, text);
    QFETCH(bool, value);

    QDomDocument document;
    const QDomElement e = element(document, QStringLiteral("b"), text);
    MessageLog log;
    bool error = false;
    QCOMPARE(readBoolAttribute(e, QStringLiteral("b"), false, kClass, error), value);
    QVERIFY(!error);
    QCOMPARE(log.size(), 0);
}

// The value is the position in the name list of enumAttribute(): Alpha is 0, Gamma is 2, and -1
// means no match. Error and messages have separate columns because an unknown name can be logged
// without setting the error.
void TestPlaylistData::enumAttribute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("setsError");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QStringList>("messages");

    const QString unknown = QStringLiteral("Sample: Unknown value for attribute e");
    QTest::newRow("first") << "Alpha" << true << 0 << false << QStringList();
    QTest::newRow("last") << "Gamma" << true << 2 << false << QStringList();
    QTest::newRow("other-case-is-unknown") << "alpha" << true << -1 << true << QStringList{unknown};
    QTest::newRow("unknown-only-logged") << "Delta" << false << -1 << false << QStringList{unknown};
    // One absent attribute gives two messages, and the comparison of the lists fixes their order
    // too.
    QTest::newRow("absent") << "absent" << true << -1 << true
                            << QStringList{QStringLiteral("Sample: Missing attribute: e"), unknown};
}

void TestPlaylistData::enumAttribute()
{
    QFETCH(QString, text);
    QFETCH(bool, setsError);
    QFETCH(int, value);
    QFETCH(bool, error);
    QFETCH(QStringList, messages);

    QDomDocument document;
    const QDomElement e = element(document, QStringLiteral("e"), text);
    MessageLog log;
    bool flag = false;
    const QStringList names{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    QCOMPARE(readEnumAttribute(e, QStringLiteral("e"), true, names, kClass, flag, lcPlaylistData, setsError), value);
    QCOMPARE(flag, error);
    QCOMPARE(log.texts(), messages);
}

// One flag can be passed through a series of reads: a later success must not wipe out an earlier
// fault.
void TestPlaylistData::errorIsNeverReset()
{
    QDomDocument document;
    const QDomElement e = element(document, QStringLiteral("n"), QStringLiteral("7"));
    bool error = true;
    QCOMPARE(readIntAttribute(e, QStringLiteral("n"), true, kClass, error), 7);
    QCOMPARE(readStringAttribute(e, QStringLiteral("n"), true, kClass, error), QStringLiteral("7"));
    QVERIFY(error);
}

void TestPlaylistData::silencedCategoryStillSetsError()
{
    QDomDocument document;
    const QDomElement e = element(document, QStringLiteral("n"), QStringLiteral("absent"));
    QLoggingCategory::setFilterRules(QStringLiteral("playback.data.playlistdata.critical=false"));
    MessageLog log;
    bool error = false;
    readIntAttribute(e, QStringLiteral("n"), true, kClass, error);
    // The rules hold for the whole process. They are reset before the checks, since a failing
    // check leaves the function at once and would keep the category silent for later tests.
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(error);
    QCOMPARE(log.size(), 0);
}

OV_TEST_MAIN(TestPlaylistData)
#include "tst_playlistdata.moc"
