// Runs the standard-folder check in a process of its own: it ends the
// process on failure.
#include "misc/directories.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    createStandardDirectories(QStringLiteral("ovTest"));
    std::printf("done");
    return 0;
}
