#pragma once

#include "base/commandline.h"

#include <memory>
#include <string>

// The command line every program with the Qt layer starts with: the shared
// part (base/commandline.h: banner, version, -c, the argument split) and the
// switch -q/--quit, which ends the running instance of the program.
class ToolCommandLine : public CommandLine
{
public:
    // programName names the program's bus name and log ("ovDownlink"),
    // moduleKey its banner when the program is not in the table of titles.
    // Never fails.
    ToolCommandLine(int argc, char **argv, const std::string &programName, const std::string &moduleKey);
    ~ToolCommandLine() override;

    // As the shared form, and -q ends the running instance and exits 0 or 1.
    void handleStandardSwitches() override;

private:
    std::unique_ptr<TCLAP::SwitchArg> m_quit;
};
