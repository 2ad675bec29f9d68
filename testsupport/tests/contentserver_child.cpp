// A test process that runs the content-server stand-in until it is killed:
// prints the front's pid, then waits.
#include "testsupport/contentserver.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ov::test::ContentServer server;
    if (!server.start())
        return 1;
    std::printf("%lld\n", static_cast<long long>(server.pid()));
    std::fflush(stdout);
    pause();
    return 0;
}
