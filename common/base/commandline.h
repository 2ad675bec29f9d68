#pragma once

#include <tclap/CmdLine.h>

#include <memory>
#include <string>
#include <vector>

// The command line of a program without the Qt layer (the launcher, the
// screenshot utility), and the part every program's command line shares:
// the banner and version, the switch -c/--shortversion, and the split of the
// arguments into the parser's and the pass-through ones.
//
// Arguments meant for Qt never pass through the parser: a QML debugger
// argument ("-qmljsdebugger...") and everything after "--". argc()/argv() give
// the rebuilt vector for a Qt application object: the parsed arguments first,
// then those for Qt; "--" itself is dropped. The object must outlive the
// application object, which keeps references to both.
class CommandLine
{
public:
    // programName names the program ("ovLauncher"); its title in the banner
    // comes from programTitle(), or is fallbackTitle for a program outside
    // the table. Never fails. Closes the process to debuggers of its user
    // (platform/debuggerguard_linux.h), which every program is.
    CommandLine(int argc, char **argv, const std::string &programName, const std::string &fallbackTitle = {});
    virtual ~CommandLine();

    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    TCLAP::CmdLine &commandLine() { return *m_commandLine; }

    // Parses and acts: -h, --version, parse errors (exit 1), -c prints the
    // version without a line end and exits 0. Returns only when the program
    // goes on.
    virtual void handleStandardSwitches();

    // Builds the rebuilt vector once, running the parser first when asked.
    void parse(bool runParser);

    // Appends arguments for the parser (toParser) or for the Qt application;
    // a lone "--" among them sends the rest to Qt. The rebuilt vector is
    // renewed: call it before the application object takes argc()/argv().
    void addArguments(const std::vector<std::string> &arguments, bool toParser);

    int &argc();
    char **argv();
    void freeArgv();

    const std::string &programName() const { return m_programName; }
    const std::vector<std::string> &passThroughArguments() const { return m_passThroughArguments; }

    // The banner's title of each program of the box ("ovLauncher" ->
    // "Launcher"); empty for a name outside the table.
    static std::string programTitle(const std::string &programName);
    // Three lines: "Orvanta <title>, Version 11.3.2", the build time, the
    // legal notice.
    static std::string banner(const std::string &title);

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
};
