#include "platform/trustedfile.h"

#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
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

    QTest::newRow("program") << "bin/prog" << QString() << QString();
    QTest::newRow("program the group can write") << "bin/prog" << "chmod 0775 bin/prog" << "can be written by its group";
    QTest::newRow("folder the group can write") << "bin/prog" << "chmod 0775 bin" << "'%1/bin' can be written by its group";
    QTest::newRow("sticky folder everyone writes") << "bin/prog" << "chmod 01777 bin" << QString();
    QTest::newRow("own link in a sticky folder") << "shared/prog" << "link shared/prog bin/prog" << QString();
    QTest::newRow("link to a program the group can write")
        << "shared/prog" << "link shared/prog bin/prog, chmod 0775 bin/prog" << "can be written by its group";
    // The owner of a link may point it elsewhere once it was examined.
    QTest::newRow("link of another user in a sticky folder")
        << "shared/prog" << "link shared/prog bin/prog, give shared/prog" << "'%1/shared/prog' belongs to user 65534";
    QTest::newRow("folder link of another user") << "shared/tools/prog"
                                                 << "link shared/tools bin, give shared/tools"
                                                 << "'%1/shared/tools' belongs to user 65534";
    QTest::newRow("missing") << "bin/none" << QString() << "'%1/bin/none' cannot be";
}

void TestTrustedFile::problem()
{
    QFETCH(QString, path);
    QFETCH(QString, change);
    QFETCH(QString, problem);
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
        if (words.at(0) == QLatin1String("chmod"))
            QCOMPARE(::chmod(at(words.at(2)).constData(), mode_t(words.at(1).toUInt(nullptr, 8))), 0);
        else if (words.at(0) == QLatin1String("link"))
            QCOMPARE(::symlink(at(words.at(2)).constData(), at(words.at(1)).constData()), 0);
        else if (words.at(0) == QLatin1String("give"))
            QCOMPARE(::lchown(at(words.at(1)).constData(), 65534, 65534), 0);
    }
    const QString found = QString::fromStdString(trustedfile::problem(at(path).toStdString()));
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem.arg(dir.path())), qPrintable(found));
}

OV_TEST_MAIN(TestTrustedFile)
#include "tst_trustedfile.moc"
