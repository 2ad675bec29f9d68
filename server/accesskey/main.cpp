// ovAccessKey: gives a box run from a checkout its daily-access key and
// prints today's code, for the person at the terminal only. A usable key is
// kept (codes stay valid from run to run); otherwise a fresh random one is
// written. Exit code 1 when no key could be written, 2 for an option it does
// not take (the usage, not a code, is printed then).
#include "runtime/commandoptions.h"
#include "runtime/dailyaccesscode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovAccessKey"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Gives the box its daily-access key when it has none and prints today's code for the web "
                       "interface."));
    parseCommandOptions(parser, 0);
    QByteArray key = QFile::exists(accessKeyFilePath()) ? readAccessKey() : QByteArray();
    if (key.isEmpty()) {
        QRandomGenerator *random = QRandomGenerator::system();
        for (int i = 0; i < accessKeyLength; ++i)
            key.append(static_cast<char>(random->bounded(0x21, 0x7f)));
        if (!writeAccessKey(key))
            return 1;
    }
    std::printf("%s\n", qPrintable(dailyAccessCode(QDate::currentDate(), key)));
    return 0;
}
