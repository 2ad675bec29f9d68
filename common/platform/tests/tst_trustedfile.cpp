#include "platform/trustedfile.h"

#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// A root program runs what trustedfile::problem() passes; whoever could
// change the file, a folder above it or a link on the way would choose what
// root runs.
class TestTrustedFile : public QObject
{
    Q_OBJECT

private slots:
    void problem_data();
    void problem();
};

void TestTrustedFile::problem_data()
{
    QTest::addColumn<QString>("path"); // below the test's folder
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("problem"); // a part of the reason; empty: trusted
    QTest::addColumn<QString>("resolved"); // below the test's folder, when trusted

    QTest::newRow("program") << "bin/prog" << QString() << QString() << "bin/prog";
    QTest::newRow("program the group can write") << "bin/prog"
                                                 << "chmod 0775 bin/prog"
                                                 << "can be written by its group" << QString();
    QTest::newRow("folder the group can write") << "bin/prog"
                                                << "chmod 0775 bin"
                                                << "'%1/bin' can be written by its group" << QString();
    QTest::newRow("sticky folder everyone writes") << "bin/prog"
                                                   << "chmod 01777 bin" << QString() << "bin/prog";
    QTest::newRow("own link in a sticky folder") << "shared/prog"
                                                 << "link shared/prog bin/prog" << QString() << "bin/prog";
    QTest::newRow("link to a program the group can write") << "shared/prog"
                                                           << "link shared/prog bin/prog, chmod 0775 bin/prog"
                                                           << "can be written by its group" << QString();
    // The owner of a link may point it elsewhere once it was examined.
    QTest::newRow("link of another user in a sticky folder") << "shared/prog"
                                                             << "link shared/prog bin/prog, give shared/prog"
                                                             << "'%1/shared/prog' belongs to user 65534" << QString();
    QTest::newRow("folder link of another user") << "shared/tools/prog"
                                                 << "link shared/tools bin, give shared/tools"
                                                 << "'%1/shared/tools' belongs to user 65534" << QString();
    QTest::newRow("missing") << "bin/none" << QString() << "'%1/bin/none' cannot be" << QString();
    // ".." after a link steps back from where the link led, not from the
    // link's name: the path's text names the trusted program, while the
    // kernel reaches the group's copy beside the link.
    QTest::newRow("'..' after a link in a folder the group writes")
        << "open/hop/../../bin/prog"
        << "mkdir open/a/b, link open/hop open/a/b, mkdir open/bin, copy bin/prog open/bin/prog, chmod 0775 open"
        << "'%1/open' can be written by its group" << QString();
    QTest::newRow("'..' after a trusted link")
        << "bin/hop/../prog"
        << "mkdir lib/a, copy bin/prog lib/prog, link bin/hop lib/a" << QString() << "lib/prog";
    QTest::newRow("'..' in the target of a trusted link")
        << "bin/alias"
        << "mkdir lib, copy bin/prog lib/prog, relink bin/alias ../lib/prog" << QString() << "lib/prog";
    QTest::newRow("'..' after a file") << "bin/prog/../prog" << QString() << "'%1/bin/prog' is no folder" << QString();
    // A link reached only through another link's target is met on the way
    // as much as one in the path's text.
    QTest::newRow("link of another user in a link's target")
        << "bin/alias"
        << "link shared/tools bin, give shared/tools, link bin/alias shared/tools/prog"
        << "'%1/shared/tools' belongs to user 65534" << QString();
    QTest::newRow("links in a loop") << "bin/alias"
                                     << "link bin/alias loop, link loop bin/alias"
                                     << "cannot be resolved" << QString();
}

void TestTrustedFile::problem()
{
    QFETCH(QString, path);
    QFETCH(QString, change);
    QFETCH(QString, problem);
    QFETCH(QString, resolved);
    if (change.contains(QLatin1String("give")) && ::geteuid() != 0)
        QSKIP("Giving a link to another user needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto at = [&dir](const QString &relative) { return QFile::encodeName(dir.filePath(relative)); };
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("shared"))));
    {
        QFile program(dir.filePath(QStringLiteral("bin/prog")));
        QVERIFY(program.open(QIODevice::WriteOnly));
    }
    // Whatever the umask: the folders as an installation leaves them, the
    // shared one as the system's temporary folder.
    QCOMPARE(::chmod(at(QStringLiteral("bin")).constData(), 0755), 0);
    QCOMPARE(::chmod(at(QStringLiteral("bin/prog")).constData(), 0755), 0);
    QCOMPARE(::chmod(at(QStringLiteral("shared")).constData(), 01777), 0);
    for (const QString &step : change.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString &verb = words.at(0);
        if (verb == QLatin1String("chmod")) {
            QCOMPARE(::chmod(at(words.at(2)).constData(), mode_t(words.at(1).toUInt(nullptr, 8))), 0);
        } else if (verb == QLatin1String("mkdir")) {
            QVERIFY(QDir().mkpath(dir.filePath(words.at(1))));
            for (QString folder = words.at(1); !folder.isEmpty() && folder != QLatin1String(".");
                 folder = QFileInfo(folder).path())
                QCOMPARE(::chmod(at(folder).constData(), 0755), 0);
        } else if (verb == QLatin1String("copy")) {
            QVERIFY(QFile::copy(dir.filePath(words.at(1)), dir.filePath(words.at(2))));
            QCOMPARE(::chmod(at(words.at(2)).constData(), 0755), 0);
        } else if (verb == QLatin1String("link")) {
            QCOMPARE(::symlink(at(words.at(2)).constData(), at(words.at(1)).constData()), 0);
        } else if (verb == QLatin1String("relink")) {
            QCOMPARE(::symlink(QFile::encodeName(words.at(2)).constData(), at(words.at(1)).constData()), 0);
        } else if (verb == QLatin1String("give")) {
            QCOMPARE(::lchown(at(words.at(1)).constData(), 65534, 65534), 0);
        }
    }
    // The reasons name the folders as the walk found them.
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    std::string why = "not set";
    const QString found =
        QString::fromStdString(trustedfile::resolve(QFile::encodeName(dir.filePath(path)).toStdString(), &why));
    if (problem.isEmpty()) {
        QVERIFY2(why.empty(), why.c_str());
        QCOMPARE(found, real + QLatin1Char('/') + resolved);
    } else {
        QVERIFY2(QString::fromStdString(why).contains(QString(problem).replace(QLatin1String("%1"), real)),
                 why.c_str());
        QCOMPARE(found, QString());
    }
    QCOMPARE(QString::fromStdString(trustedfile::problem(QFile::encodeName(dir.filePath(path)).toStdString())),
             QString::fromStdString(why));
}

OV_TEST_MAIN(TestTrustedFile)
#include "tst_trustedfile.moc"
