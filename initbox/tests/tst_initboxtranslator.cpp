/*
 * Checks which translation file each kind of locale reply leads to, and that the installed
 * translator then gives the welcome text in that language. One private bus serves all rows, while
 * the fake service lives only as long as its row, so the lookup is a real D-Bus call each time.
 */
#include "initbox/initboxtranslator.h"

#include "testsupport/fakepeer.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

#include <memory>

// The language of the pages from the locale service on the system bus: a
// private bus stands for it (DBUS_SYSTEM_BUS_ADDRESS), with the fake service
// fake_locale1 on it or nothing.
class TestInitBoxTranslator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void language_data();
    void language();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestInitBoxTranslator::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // Has to be set before the first row, because Qt opens its system bus connection on first use
    // and keeps it.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toLocal8Bit());
}

void TestInitBoxTranslator::language_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<QStringList>("locale");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("welcome");
    // This is also the source text, which translate() returns when it finds no translation, so the
    // English rows do not depend on the content of en_US.qm.
    const QString english = QStringLiteral("Installation successful!");
    // The system bus is asked first with nobody serving the name.
    QTest::newRow("no-service") << false << QStringList{} << QStringLiteral("en_US.qm") << english;
    QTest::newRow("german") << true << QStringList{QStringLiteral("LANG=de_DE.UTF-8")} << QStringLiteral("de_DE.qm")
                            << QStringLiteral("Installation erfolgreich!");
    // Needs both the search past an unrelated entry and the prefix rule, by which de_AT is German
    // too.
    QTest::newRow("german-after-other-entries")
            << true << QStringList{QStringLiteral("LC_TIME=en_GB.UTF-8"), QStringLiteral("LANG=de_AT.UTF-8")}
            << QStringLiteral("de_DE.qm") << QStringLiteral("Installation erfolgreich!");
    QTest::newRow("english") << true << QStringList{QStringLiteral("LANG=en_US.UTF-8")} << QStringLiteral("en_US.qm")
                             << english;
    // The comparison is case-sensitive, so a lower-case key is no LANG entry, whatever its value.
    QTest::newRow("case-matters") << true << QStringList{QStringLiteral("lang=de_DE.UTF-8")}
                                  << QStringLiteral("en_US.qm") << english;
}

void TestInitBoxTranslator::language()
{
    QFETCH(bool, service);
    QFETCH(QStringList, locale);
    QFETCH(QString, file);
    QFETCH(QString, welcome);
    // Declared outside the block so that the service stays up through the checks; it ends with the
    // row, before the next one starts its own.
    std::unique_ptr<ov::test::FakePeer> fake;
    if (service) {
        fake = std::make_unique<ov::test::FakePeer>(QStringLiteral("fake_locale1"), locale, m_bus->environment());
        QVERIFY2(fake->isRunning(), qPrintable(fake->errorString()));
    }
    QCOMPARE(InitBoxTranslator::chooseTranslation(), file);
    QTranslator *translator = InitBoxTranslator::install(QCoreApplication::instance(),
                                                         qEnvironmentVariable("OV_TEST_BIN_DIR"));
    QVERIFY(translator);
    // The German file must load with content, while an empty translator is accepted for English.
    QVERIFY(!translator->isEmpty() || file == QLatin1String("en_US.qm"));
    // The welcome page's context, as its qsTr looks it up.
    QCOMPARE(QCoreApplication::translate("welcome", "Installation successful!"), welcome);
    // install() leaves the translator on the application, which outlives the row. Without this
    // clean-up a German one could still answer in the English rows that follow.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

OV_TEST_MAIN(TestInitBoxTranslator)
#include "tst_initboxtranslator.moc"
