// A program with the shared command line and one switch of its own (-R).
// Prints the vector handed to Qt ("|"-joined), then what Qt made of it.
#include "misc/toolcommandline.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    ToolCommandLine commandLine(argc, argv, "ovToolCmd", "ToolCmd");
    TCLAP::SwitchArg reboot("R", "reboot", "Reboot after the update.", commandLine.commandLine(), false);
    commandLine.handleStandardSwitches();

    std::string rebuilt;
    for (int i = 0; i < commandLine.argc(); ++i)
        rebuilt += (i ? "|" : "") + std::string(commandLine.argv()[i]);
    std::printf("argv=%s\nterminated=%d\n", rebuilt.c_str(), commandLine.argv()[commandLine.argc()] == nullptr);

    QGuiApplication app(commandLine.argc(), commandLine.argv());
    std::printf("platform=%s\nreboot=%d\n", qPrintable(QGuiApplication::platformName()), reboot.getValue());
    return 0;
}
