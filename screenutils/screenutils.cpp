/*
 * Takes the target name from the command line, fetches the finished picture from ScreenTools as
 * bytes and writes it through a QSaveFile. The command line is judged before the application
 * object is made, so a refused call ends without needing a display.
 */
#include "screenutils/screenutils.h"

#include "base/commandline.h"
#include "screenorder/screenorder.h"

#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <string>

int runScreenUtils(int argc, char **argv)
{
    CommandLine commandLine(argc, argv, "ovScreenUtils");
    TCLAP::ValueArg<std::string> fileName("f", "filename", "Screenshot target file name", false, std::string(),
                                          "string", commandLine.commandLine());
    commandLine.handleStandardSwitches();
    if (fileName.getValue().empty())
        return 1;

    QGuiApplication app(commandLine.argc(), commandLine.argv());
    const QString target = QString::fromStdString(fileName.getValue());
    // The old picture is replaced only by a complete new one, never removed
    // ahead; a folder that would refuse its removal refuses the new one too.
    const QFileInfo existing(target);
    // This only prints a message; the run goes on and ends with 1 when QSaveFile cannot create its
    // temporary file in that folder.
    if (existing.exists() && !QFileInfo(existing.absolutePath()).isWritable())
        std::fputs("Failed to remove existing file\n", stderr);
    const QByteArray content = ScreenTools::getScreenContent();
    if (content.isEmpty()) {
        std::fputs("Failed to get screen content\n", stderr);
        return 1;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // A short write counts as a failure, for instance on a full disk, and the temporary file is
    // dropped.
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return 1;
    }
    return file.commit() ? 0 : 1;
}
