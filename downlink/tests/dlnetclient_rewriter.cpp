// Rewrites the play-time lists and the holiday list from the server at the
// given endpoint, over and over, printing one line per round, until it is
// killed.
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    if (argc < 2)
        return 2;
    DLNetClient client(QString::fromLocal8Bit(argv[1]), DownlinkConfig::instance());
    for (;;) {
        if (!client.getPlayTimes() || !client.getHolidays())
            return 3;
        std::puts("round");
        std::fflush(stdout);
    }
}
