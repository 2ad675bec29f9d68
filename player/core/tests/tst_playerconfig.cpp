/*
 * Checks how PlayerConfig answers for stored settings, for defaults and for a key it does not
 * know. Rows are written through one PlayerConfig object and read through another made afterwards,
 * so a value has to travel through the settings table. That table is shared by the tests and is
 * emptied after each of them, which lets a test rely on the defaults. Expected warnings are
 * announced to QtTest just before the call that should log them.
 */
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"

#include "testsupport/testmain.h"

#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString player = QStringLiteral("Player");

// Stores the rows as the agent's settings download would, through a separate
// object, so that the object under test reads them at its construction.
void storeRows(const QList<QPair<QString, QString>> &rows)
{
    PlayerConfig writer;
    for (const auto &row : rows)
        QVERIFY(writer.updateDbSetting(row.first, row.second, player));
}

} // namespace

class TestPlayerConfig : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void renderer_data();
    void renderer();
    void defaultsAndTypes();
    void storedRowsReplaceDefaults();
    void unknownKey();
    void instanceIsShared();
};

// QtTest calls this after each test function and each data row, so a RENDERER row stored for one
// case cannot reach the next case or the test of the defaults.
void TestPlayerConfig::cleanup()
{
    PlayerConfig writer;
    QSqlQuery(writer.database()).exec(QStringLiteral("DELETE FROM settings"));
}

void TestPlayerConfig::renderer_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("warns");
    // Matching ignores case, and "auto" and "opengles" both give 2. A fallback to auto therefore
    // also shows as 2, and only the warns column tells "xyz" from a genuine "AUTO".
    QTest::newRow("opengl-mixed-case") << QStringLiteral("OpenGL") << 1 << false;
    QTest::newRow("auto-upper-case") << QStringLiteral("AUTO") << 2 << false;
    QTest::newRow("opengles") << QStringLiteral("opengles") << 2 << false;
    QTest::newRow("software") << QStringLiteral("Software") << 3 << false;
    QTest::newRow("unknown") << QStringLiteral("xyz") << 2 << true;
    QTest::newRow("empty") << QString() << 2 << true;
}

void TestPlayerConfig::renderer()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    QFETCH(bool, warns);
    storeRows({{QStringLiteral("RENDERER"), value}});
    PlayerConfig config;
    // The message is registered after the construction and before getRenderer(), so the warning is
    // expected from the getter. QtTest fails the test if a registered message never arrives.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Invalid renderer backend '%1' found in configuration, "
                                                       "using 'auto' instead")
                                                .arg(value)));
    QCOMPARE(config.getRenderer(), expected);
}

void TestPlayerConfig::defaultsAndTypes()
{
    PlayerConfig config;
    QCOMPARE(config.getInt(playerkeys::TIMEOUT_IMAGE), 10);
    QCOMPARE(config.getInt(playerkeys::SYNC_UDP_PORT), 56987);
    QCOMPARE(config.getInt(playerkeys::VIRTUAL_KEYBOARD_DEFAULT_X), -1);
    QCOMPARE(config.getString(playerkeys::PLAYLIST_REFRESH), QStringLiteral("ALWAYS"));
    QCOMPARE(config.getString(playerkeys::SYNC_MULTICAST_IP), QStringLiteral("255.255.255.255"));
    QCOMPARE(config.getString(LOGLEVEL), QStringLiteral("NOTICE"));
    // Switches held as the texts "true" and "false" read as the booleans they name.
    QCOMPARE(config.getBool(playerkeys::HIDE_MOUSE), true);
    QCOMPARE(config.getBool(playerkeys::KEYS_VIGIL_ENABLE), false);
    QCOMPARE(config.getBool(playerkeys::WINDOW_FORCE_TOPMOST), true);
    QCOMPARE(config.getBool(playerkeys::IDLE_CLICKTHROUGH), false);
    QCOMPARE(config.getStringList(playerkeys::WEBENGINE_WHITELIST), QStringList{QString()});
    QVERIFY(config.isUninitialized());
}

void TestPlayerConfig::storedRowsReplaceDefaults()
{
    storeRows({{QStringLiteral("TIMEOUT_IMAGE"), QStringLiteral("25")},
               {QStringLiteral("HIDE_MOUSE"), QStringLiteral("false")},
               {QStringLiteral("WEBENGINE_WHITELIST"), QStringLiteral("a||b")}});
    PlayerConfig config;
    QCOMPARE(config.getInt(playerkeys::TIMEOUT_IMAGE), 25);
    QCOMPARE(config.getBool(playerkeys::HIDE_MOUSE), false);
    // The text is split at each "|" and empty parts are kept, so "a||b" gives three entries with
    // an empty one in the middle.
    QCOMPARE(config.getStringList(playerkeys::WEBENGINE_WHITELIST),
             (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // A key without a row keeps its default.
    QCOMPARE(config.getInt(playerkeys::TIMEOUT_PDF), 5);
}

void TestPlayerConfig::unknownKey()
{
    PlayerConfig config;
    // -1 is also a regular default, as for VIRTUAL_KEYBOARD_DEFAULT_X above, so the warning is
    // what marks the key as unknown.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unknown setting 'NO_SUCH_KEY'")));
    QCOMPARE(config.getInt(QStringLiteral("NO_SUCH_KEY")), -1);
}

void TestPlayerConfig::instanceIsShared()
{
    storeRows({{QStringLiteral("SCREEN_MODE"), QStringLiteral("Window")}});
    PlayerConfig *shared = PlayerConfig::instance();
    QCOMPARE(PlayerConfig::instance(), shared);
    PlayerConfig qmlCreated;
    // An object built directly has to agree with the shared one on the stored row.
    QCOMPARE(qmlCreated.getString(playerkeys::SCREEN_MODE), QStringLiteral("Window"));
    QCOMPARE(shared->getString(playerkeys::SCREEN_MODE), qmlCreated.getString(playerkeys::SCREEN_MODE));
    QCOMPARE(shared->moduleKey(), player);
}

OV_TEST_MAIN(TestPlayerConfig)
#include "tst_playerconfig.moc"
