/*
 * Checks the whole command line in one call that returns only when it is acceptable; help and
 * mistakes end the process.
 */
#include "runtime/commandoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void refuse(const QCommandLineParser &parser, const QString &why)
{
    std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(QCoreApplication::applicationName()), qPrintable(why),
                 qPrintable(parser.helpText()));
    std::exit(2);
}

} // namespace

void parseCommandOptions(QCommandLineParser &parser, int maxArguments)
{
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(QCoreApplication::arguments()))
        refuse(parser, parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);
    // Positions count from zero, so value(maxArguments) is the first surplus one: with a limit of
    // 1, a b reports b.
    if (parser.positionalArguments().size() > maxArguments)
        refuse(parser,
               QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().value(maxArguments)));
}
