/*
 * Runs zipentrynames::normalized over a table of entry names and compares both of its results, the
 * relative path and the reason for a refusal. A refused name is expected to give an empty path
 * together with a reason, an accepted one an empty reason.
 */
#include "archive/zipentrynames.h"

#include "testsupport/testmain.h"

#include <QtTest>

class TestZipEntryNames : public QObject
{
    Q_OBJECT

private slots:
    void normalized_data();
    void normalized();
};

void TestZipEntryNames::normalized_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    QTest::newRow("plain") << "a/b.txt" << "a/b.txt" << "";
    QTest::newRow("folder") << "a/b/" << "a/b" << "";
    QTest::newRow("dot-slash") << "./a" << "a" << "";
    QTest::newRow("dot-slash-twice") << "././a/" << "a" << "";
    // An empty path is no refusal by itself: only the empty reason tells this name from the
    // refused ones.
    QTest::newRow("dot-slash-alone") << "./" << "" << "";
    QTest::newRow("dots-in-name") << "a..b/c...d" << "a..b/c...d" << "";
    QTest::newRow("hidden-name") << ".config/x" << ".config/x" << "";
    QTest::newRow("dot-dot") << "../x" << "" << "it holds an empty, \".\" or \"..\" component";
    QTest::newRow("dot-dot-inside") << "a/../../x" << "" << "it holds an empty, \".\" or \"..\" component";
    QTest::newRow("dot-dot-last") << "a/.." << "" << "it holds an empty, \".\" or \"..\" component";
    QTest::newRow("dot-inside") << "a/./b" << "" << "it holds an empty, \".\" or \"..\" component";
    QTest::newRow("double-slash") << "a//b" << "" << "it holds an empty, \".\" or \"..\" component";
    QTest::newRow("absolute") << "/etc/passwd" << "" << "it is an absolute path";
    QTest::newRow("drive") << "c:x" << "" << "it starts with a drive letter";
    QTest::newRow("drive-upper-case") << "Z:"
                                      << ""
                                      << "it starts with a drive letter";
    // Only a single letter before the colon makes a drive: "1:x" and "ab:c" pass unchanged.
    QTest::newRow("colon-after-a-digit") << "1:x"
                                         << "1:x"
                                         << "";
    QTest::newRow("colon-later") << "ab:c"
                                 << "ab:c"
                                 << "";
    QTest::newRow("backslash") << "a\\b" << "" << "it holds a backslash";
    // The explicit length 3 keeps the NUL; without it the string would end after "a".
    QTest::newRow("nul") << QString::fromUtf8("a\0b", 3) << "" << "it holds a NUL character";
    QTest::newRow("empty") << "" << "" << "it is empty";
}

void TestZipEntryNames::normalized()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, reason);

    // Starts non-empty so that the accepted names show that normalized clears the reason instead
    // of leaving it alone.
    QString why = QStringLiteral("stale");
    QCOMPARE(zipentrynames::normalized(name, &why), path);
    QCOMPARE(why, reason);
}

OV_TEST_MAIN(TestZipEntryNames)
#include "tst_zipentrynames.moc"
