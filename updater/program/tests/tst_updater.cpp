// The install decisions of the updater on its real update database: the
// window test, the date and order of the rows, the texts the server's
// items become and the hand-over ids.
#include "testsupport/testmain.h"

#include "updater/program/updatedownloader.h"
#include "updater/program/updater.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

// Each test method gets a new Updater from init() and works on the same database connection, so
// the rows written here are the ones that Updater decides on.
class TestUpdater : public QObject
{
    Q_OBJECT

    std::unique_ptr<Updater> m_updater;

    // Nothing in this class adds the connection, so an Updater has to be constructed before the
    // first use.
    QSqlDatabase db() { return QSqlDatabase::database(QStringLiteral("UPDATE")); }

    // State 1 is the state in which nextInstallable() considers a row; dateAndOrderOfRows() adds
    // one row with state 0 to see it passed over.
    void addRow(int id, const QString &date, const QString &from, const QString &to, int state = 1)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("INSERT INTO updates (id, jobtypenr, filename, installdate, installtimefrom, "
                                     "installtimeto, doreboot, state) VALUES (?, 0, 'x.zip', ?, ?, ?, 0, ?)"));
        query.addBindValue(id);
        query.addBindValue(date);
        query.addBindValue(from);
        query.addBindValue(to);
        query.addBindValue(state);
        QVERIFY(query.exec());
    }

private Q_SLOTS:
    void init() { m_updater = std::make_unique<Updater>(); }
    void cleanup()
    {
        // The rows go first, while the connection still exists; left behind they would count in
        // the next test.
        QVERIFY(QSqlQuery(db()).exec(QStringLiteral("DELETE FROM updates")));
        m_updater.reset();
    }

    // Times are "hh:mm" texts. Both ends belong to the window: 06:00 is inside 00:00 to 06:00,
    // 06:01 is not. 00:00 as the end stands for the end of the day, so 22:00 to 00:00 is open at
    // 23:59. A window that runs past midnight, 22:00 to 06:00, is expected closed both at 23:00
    // and at 05:00.
    void window_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("open");
        QTest::newRow("open-both") << "00:00" << "00:00" << "13:37" << true;
        QTest::newRow("over-midnight-late") << "22:00" << "06:00" << "23:00" << false;
        QTest::newRow("over-midnight-early") << "22:00" << "06:00" << "05:00" << false;
        QTest::newRow("from-midnight-start") << "00:00" << "06:00" << "00:00" << true;
        QTest::newRow("from-midnight-end") << "00:00" << "06:00" << "06:00" << true;
        QTest::newRow("from-midnight-after") << "00:00" << "06:00" << "06:01" << false;
        QTest::newRow("to-end-of-day") << "22:00" << "00:00" << "23:59" << true;
        QTest::newRow("to-end-of-day-before") << "22:00" << "00:00" << "21:59" << false;
        QTest::newRow("day-window-start") << "08:30" << "17:00" << "08:30" << true;
        QTest::newRow("day-window-before") << "08:30" << "17:00" << "08:29" << false;
    }
    void window()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, now);
        QFETCH(bool, open);
        QCOMPARE(Updater::isWindowOpen(from, to, now), open);
    }

    // Rows are inserted out of id order, so the expected results cannot come from the order of
    // insertion. Row 9 is dated tomorrow and row 8 has a window past midnight, so the first two
    // questions answer 0, meaning no row.
    void dateAndOrderOfRows()
    {
        Updater &updater = *m_updater;
        const QDateTime now(QDate(2026, 12, 26), QTime(12, 0));
        addRow(9, QStringLiteral("2026-12-27"), QStringLiteral("00:00"), QStringLiteral("00:00"));
        QCOMPARE(updater.nextInstallable(now), 0);
        addRow(8, QStringLiteral("2026-12-26"), QStringLiteral("22:00"), QStringLiteral("06:00"));
        QCOMPARE(updater.nextInstallable(now), 0);
        addRow(12, QStringLiteral("2026-12-20"), QStringLiteral("00:00"), QStringLiteral("00:00"));
        addRow(5, QStringLiteral("2026-12-25"), QStringLiteral("11:00"), QStringLiteral("13:00"));
        addRow(3, QStringLiteral("2026-12-25"), QStringLiteral("00:00"), QStringLiteral("00:00"), 0);
        // Rows 12 and 5 are both due at 12:00, and 5 wins by its lower id although 12 has the
        // older date. Row 3 would be lower still but has state 0. A day later row 9 is due as well
        // and 5 still wins; at 14:00 the window of 5 (11:00 to 13:00) is over and 12 is next.
        QCOMPARE(updater.nextInstallable(now), 5);
        QCOMPARE(updater.nextInstallable(now.addDays(1)), 5);
        QCOMPARE(updater.nextInstallable(QDateTime(QDate(2026, 12, 26), QTime(14, 0))), 12);
    }

    void databaseIsTheUpdatersAlone()
    {
        Updater &updater = *m_updater;
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(updater.databaseFile()).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }

    // Hand-overs get negative ids that count downwards, so in descending order the first file
    // comes first. The two refused calls, for a file that does not exist and for an empty path,
    // must leave no row, which the final next() checks.
    void handOversInOneSecondKeepBoth()
    {
        Updater &updater = *m_updater;
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.zip"));
        const QString second = dir.filePath(QStringLiteral("b.zip"));
        for (const QString &path : {first, second}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(updater.addUpdateFile(first, false));
        QVERIFY(updater.addUpdateFile(second, true));
        QVERIFY(!updater.addUpdateFile(dir.filePath(QStringLiteral("missing.zip")), false));
        QVERIFY(!updater.addUpdateFile(QString(), false));
        QSqlQuery query(db());
        QVERIFY(query.exec(QStringLiteral("SELECT id, filename, doreboot, state, installtimefrom FROM updates ORDER BY id DESC")));
        QVERIFY(query.next());
        const int id = query.value(0).toInt();
        QVERIFY(id < 0);
        QCOMPARE(query.value(1).toString(), first);
        QCOMPARE(query.value(3).toInt(), 1);
        QCOMPARE(query.value(4).toString(), QStringLiteral("00:00"));
        QVERIFY(query.next());
        QVERIFY(query.value(0).toInt() < id);
        QCOMPARE(query.value(1).toString(), second);
        QCOMPARE(query.value(2).toInt(), 1);
        QVERIFY(!query.next());
    }

    // A "T" separates date and time. Without one datePart() returns the text as it is, even for a
    // bare time, and timePart() takes hours and minutes from a time or answers 00:00 when there is
    // none.
    void serverTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("seconds") << "2026-12-26T08:30:00" << "2026-12-26" << "08:30";
        QTest::newRow("fraction") << "2026-12-26T17:00:00.000" << "2026-12-26" << "17:00";
        QTest::newRow("bare-time") << "06:15:00" << "06:15:00" << "06:15";
        QTest::newRow("bare-short") << "06:15" << "06:15" << "06:15";
        QTest::newRow("no-time") << "2026-12-26" << "2026-12-26" << "00:00";
        QTest::newRow("empty") << "" << "" << "00:00";
    }
    void serverTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QCOMPARE(UpdateDownloader::datePart(text), date);
        QCOMPARE(UpdateDownloader::timePart(text), time);
    }

    // The id in front keeps equal names of different updates apart. A backslash separates like a
    // slash, so the second row also gives 7-update.zip; a URL whose last part is empty, "." or
    // ".." gives an empty name.
    void localFileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "https://h/pkg/update.zip" << "7-update.zip";
        QTest::newRow("backslash") << "https://h/pkg/a\\b\\update.zip" << "7-update.zip";
        QTest::newRow("trailing-slash") << "https://h/pkg/" << "";
        QTest::newRow("dot") << "https://h/pkg/." << "";
        QTest::newRow("dotdot") << "https://h/pkg/.." << "";
    }
    void localFileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(UpdateDownloader::localFileName(7, url), name);
    }

    void packagesFolderIsReplacedWhenOthersMayWrite()
    {
        const QString folder = UpdateDownloader::packagesFolder();
        QVERIFY(!folder.isEmpty());
        QFile marker(folder + QStringLiteral("planted"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        // Mode 0777 lets others write, so the next packagesFolder() has to come back with the same
        // path but a new folder: the marker gone, the mode 0700.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        QCOMPARE(UpdateDownloader::packagesFolder(), folder);
        QVERIFY(!marker.exists());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0700);
    }
};

OV_TEST_MAIN(TestUpdater)
#include "tst_updater.moc"
