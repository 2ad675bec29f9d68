// checksum_writer <folder>: writes the checksum list of the folder over and
// over, switching the content of flip.bin between "A" and "B" before each
// list, until it is killed. Prints "written" after each complete list.
// checksum_writer --once <folder>: writes the list once; exit code 0 when it
// was written.
#include "runtime/checksumlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--once"))
        return writeChecksumFile(QDir(app.arguments().value(2)), QStringLiteral("ov.md5"), true, true) ? 0 : 1;
    const QDir folder(app.arguments().value(1));
    QTextStream out(stdout);
    for (bool a = true;; a = !a) {
        QFile flip(folder.filePath(QStringLiteral("flip.bin")));
        if (!flip.open(QIODevice::WriteOnly) || flip.write(a ? "A" : "B") != 1)
            return 2;
        flip.close();
        if (!writeChecksumFile(folder, QStringLiteral("ov.md5"), true, true))
            return 1;
        out << "written" << Qt::endl;
    }
}
