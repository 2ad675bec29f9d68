// A program with a settings object of its own, for the tests that need
// several programs on one store. Arguments: the module key, the program name,
// then commands run in order:
//   get KEY                print "KEY=<getString>"
//   set MODULE KEY VALUE   setValue
//   local KEY VALUE        setLocalValue
//   save                   print "save=<0|1>"
//   state                  print "fallback=<0|1> writable=<0|1>"
//   wait                   print "ready" and read one line from standard input
#include "settings/config.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString moduleKey = args.takeFirst();
    const QString programName = args.takeFirst();
    Config::setProgram(moduleKey, programName);
    Config *config = Config::instance();

    QTextStream out(stdout);
    while (!args.isEmpty()) {
        const QString command = args.takeFirst();
        if (command == QLatin1String("get") && !args.isEmpty()) {
            const QString key = args.takeFirst();
            out << key << '=' << config->getString(key) << '\n';
        } else if (command == QLatin1String("set") && args.size() >= 3) {
            const QString module = args.takeFirst();
            const QString key = args.takeFirst();
            config->setValue(module, key, args.takeFirst());
        } else if (command == QLatin1String("local") && args.size() >= 2) {
            const QString key = args.takeFirst();
            config->setLocalValue(key, args.takeFirst());
        } else if (command == QLatin1String("save")) {
            out << "save=" << int(config->save()) << '\n';
        } else if (command == QLatin1String("state")) {
            out << "fallback=" << int(config->isUsingFallback()) << " writable=" << int(config->isWritable())
                << '\n';
        } else if (command == QLatin1String("wait")) {
            out << "ready\n";
            out.flush();
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                return 3;
        } else {
            return 2;
        }
        out.flush();
    }
    delete config;
    return 0;
}
