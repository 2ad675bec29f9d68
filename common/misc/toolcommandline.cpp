/*
 * Adds -q/--quit to the shared command line.
 */
#include "misc/toolcommandline.h"

#include "misc/toolqueries.h"

#include <cstdlib>

ToolCommandLine::ToolCommandLine(int argc, char **argv, const std::string &programName,
                                 const std::string &moduleKey)
    : CommandLine(argc, argv, programName, moduleKey)
    , m_quit(std::make_unique<TCLAP::SwitchArg>("q", "quit", "Kill already running tool process and quit.",
                                                commandLine(), false))
{
}

ToolCommandLine::~ToolCommandLine() = default;

void ToolCommandLine::handleStandardSwitches()
{
    CommandLine::handleStandardSwitches();
    // The shared switches had their turn above, so -q acts only if none of them ended the program.
    // A missing instance counts as success and also exits with 0.
    if (m_quit->isSet())
        std::exit(killRunningInstance(programName()) ? 0 : 1);
}
