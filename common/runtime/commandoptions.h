#pragma once

class QCommandLineParser;

// The command line of the box's own Linux programs that stand apart from the
// tools' common one (the service supervisor, the access-key tool): -h/--help
// prints the usage and exits 0; an unknown option, a missing value or more
// arguments than maxArguments prints what was wrong and the usage on
// standard error and exits 2, before the program has done anything. Parses
// the application's arguments; the application object must exist.
void parseCommandOptions(QCommandLineParser &parser, int maxArguments);
