#pragma once

#include <tclap/CmdLine.h>

#include <memory>
#include <string>
#include <vector>

// The command line every program starts with: its banner and version, the
// switches -c/--shortversion and -q/--quit, and whatever the program adds to
// commandLine() before handleStandardSwitches().
//
// Arguments meant for Qt never pass through the parser: a QML debugger
// argument ("-qmljsdebugger...") and everything after "--". argc()/argv() give
// the rebuilt vector for the Qt application object: the parsed arguments
// first, then those for Qt; "--" itself is dropped. The object must outlive
// the application object, which keeps references to both.
class ToolCommandLine
{
public:
    // programName names the program's bus name and log ("ovDownlink"),
    // moduleKey its banner ("Downlink"). Never fails.
    ToolCommandLine(int argc, char **argv, const std::string &programName, const std::string &moduleKey);
    ~ToolCommandLine();

    ToolCommandLine(const ToolCommandLine &) = delete;
    ToolCommandLine &operator=(const ToolCommandLine &) = delete;

    TCLAP::CmdLine &commandLine() { return *m_commandLine; }

    // Parses and acts: -h, --version, parse errors (exit 1), -c prints the
    // version without a line end and exits 0, -q ends the running instance
    // and exits 0 or 1. Returns only when the program goes on.
    void handleStandardSwitches();

    // Builds the rebuilt vector once, running the parser first when asked.
    void parse(bool runParser);

    int &argc();
    char **argv();
    void freeArgv();

    static std::string banner(const std::string &moduleKey);

private:
    std::string m_programName;
    bool m_built = false;
    // Qt removes the arguments it consumed by moving the entries of the vector
    // it was given, so the strings are owned apart from that vector.
    std::vector<std::unique_ptr<char[]>> m_strings;
    std::vector<char *> m_argv; // the strings, then a null entry
    int m_argc = 0;
    std::vector<std::string> m_parserArguments;
    std::vector<std::string> m_passThroughArguments;
    std::unique_ptr<TCLAP::CmdLine> m_commandLine;
    std::unique_ptr<TCLAP::SwitchArg> m_shortVersion;
    std::unique_ptr<TCLAP::SwitchArg> m_quit;
};
