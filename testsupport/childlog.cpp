/*
 * Reads back what helper programs logged and prepares the environment they are started with.
 * childLogLines() filters childLog(), which finds the folder of a log name and leaves the reading
 * to logFolderText(). Nothing is kept between calls, so a test can poll while the helper still
 * writes.
 */
#include "testsupport/childlog.h"

#include "base/paths.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace ov::test {

QByteArray logFolderText(const QString &folderPath)
{
    const QDir folder(folderPath);
    QByteArray text;
    // Sorting by name gives the joined text a fixed order; a missing folder lists nothing and so
    // yields empty text.
    const QStringList files = folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

QByteArray childLog(const QString &logName)
{
    return logFolderText(QString::fromStdString(paths::getLogDir(logName.toStdString())));
}

QStringList childLogLines(const QString &logName, const QString &text)
{
    QStringList found;
    const QList<QByteArray> lines = childLog(logName).split('\n');
    for (const QByteArray &line : lines) {
        const QString lineText = QString::fromLocal8Bit(line);
        if (lineText.contains(text))
            found << lineText;
    }
    return found;
}

QProcessEnvironment environmentAsStarter()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ShutdownHelper::starterVariable()),
               QString::number(QCoreApplication::applicationPid()));
    return env;
}

} // namespace ov::test
