/*
 * Checks that stringutil::split() drops empty pieces and appends to the vector it is given.
 */
#include "base/stringutil.h"

#include "testsupport/testmain.h"

#include <QtTest>

class TestStringUtil : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

void TestStringUtil::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("doubled-and-trailing")
        << QStringLiteral("a\\\\b\\") << QStringLiteral("\\") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("leading") << QStringLiteral("/usr/lib") << QStringLiteral("/")
                             << QStringList{QStringLiteral("usr"), QStringLiteral("lib")};
    QTest::newRow("empty") << "" << ";" << QStringList{};
    QTest::newRow("only-delimiters") << ";;;" << ";" << QStringList{};
    QTest::newRow("no-delimiter") << QStringLiteral("word") << QStringLiteral(";")
                                  << QStringList{QStringLiteral("word")};
}

void TestStringUtil::split()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, parts);
    // The entry already present must still come first afterwards, which shows that split() does
    // not clear its output.
    std::vector<std::string> out{"kept"};
    // Only the delimiter's first character is used, so a row must not leave it empty.
    stringutil::split(text.toStdString(), delimiter.at(0).toLatin1(), out);
    QStringList got;
    for (const auto &p : out)
        got << QString::fromStdString(p);
    QCOMPARE(got, QStringList{QStringLiteral("kept")} + parts);
}

OV_TEST_MAIN(TestStringUtil)
#include "tst_stringutil.moc"
