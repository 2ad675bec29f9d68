// Exercises the process-wide logger in a process of its own (it reopens
// standard output and fixes slave mode at start). Usage:
//   logger_child <mode> <logName> [extra rule... | text | percent-encoded bytes]
#include "runtime/logger.h"
#include "runtime/logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcNetHec, "net.hec")
Q_LOGGING_CATEGORY(lcOther, "other.component")

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    Logger::setProgram(argv[2], "Test");
    QCoreApplication app(argc, argv);

    if (mode == "slave") {
        Logger::log(1, "x");
    } else if (mode == "levels") {
        for (int level : {0, 1, 2, 3, 4, 5, 6, 7, 9})
            Logger::log(level, ("level " + std::to_string(level)).c_str());
        Logger::log(7, "forced 7", true);
    } else if (mode == "fixed") {
        const int first = Logger::setLevel(3);
        const int second = Logger::setLevel(6);
        const int third = Logger::setLevel(1);
        std::printf("%d %d %d\n", first, second, third);
        std::printf("%d\n", Logger::level());
    } else if (mode == "qt") {
        QStringList extra;
        for (int i = 3; i < argc; ++i)
            extra << QString::fromLocal8Bit(argv[i]);
        if (qEnvironmentVariableIsSet("LEVEL"))
            Logger::setLevel(qEnvironmentVariableIntValue("LEVEL"));
        installLogging(extra);
        qCWarning(lcNetHec) << "msg";
        qWarning("plain");
        qCDebug(lcNetHec, "hec debug");
        qCDebug(lcOther, "other debug");
    } else if (mode == "threads") {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                const std::string text = "thread " + std::to_string(t) + " " + std::string(200, char('a' + t));
                for (int i = 0; i < 1000; ++i)
                    Logger::log(3, text);
            });
        for (auto &thread : threads)
            thread.join();
    } else if (mode == "midnight") {
        int call = 0;
        Logger::setClockForTesting([&call] {
            const QDate day(2019, 12, 10);
            return call++ == 0 ? QDateTime(day, QTime(23, 59, 59, 999))
                               : QDateTime(day.addDays(1), QTime(0, 0, 0, 1));
        });
        Logger::log(1, "before midnight");
        Logger::log(1, "after midnight");
    } else if (mode == "text" && argc > 3) {
        // The same text through the logger itself and through Qt's message handler.
        installLogging();
        Logger::log(1, argv[3]);
        qCWarning(lcOther, "%s", argv[3]);
    } else if (mode == "latin1" && argc > 3) {
        // Bytes of another encoding (percent-encoded here): as they are through the logger, and
        // read as Latin-1 (as Qt reads an HTTP reason phrase) through Qt's message handler.
        const QByteArray bytes = QByteArray::fromPercentEncoding(argv[3]);
        installLogging();
        Logger::log(1, bytes.constData());
        qCWarning(lcOther).noquote() << QString::fromLatin1(bytes);
    } else if (mode == "fatal") {
        installLogging();
        qFatal("cannot go on");
    } else if (mode == "banner") {
        installLogging();
        Logger::logStartBanner();
    } else {
        return 2;
    }
    return 0;
}
