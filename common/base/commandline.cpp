/*
 * Splits a program's arguments into two lists, one for the TCLAP parser and one kept for Qt, and
 * joins them again into a C-style argument vector. The vector is built on first demand and
 * remembered through m_built; adding arguments discards it, so that the next request builds it
 * from both lists. The parser runs just before such a build and is skipped when a vector exists,
 * so the standard switches must be handled before argc() or argv() is first called.
 */
#include "base/commandline.h"

#include "base/version.h"
#include "platform/debuggerguard_linux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ProgramTitle
{
    const char *program;
    const char *title;
};

constexpr ProgramTitle programTitles[] = {
    {"ovDownlink", "Downlink"},
    {"ovServer", "Server"},
    {"ovUpdater", "Updater"},
    {"ovInitBox", "InitBox"},
    {"ovPlayer", "Player"},
    {"ovVigil", "Vigil"},
    {"ovOverseer", "Overseer"},
    {"ovBootstrap", "BootStrapper"},
    {"ovScreenController", "ScreenController"},
    {"ovWeb", "Web"},
    {"ovConfigurator", "Configurator"},
    {"ovStartup", "Startup"},
    {"ovUserContext", "UserContext"},
    {"ovLauncher", "Launcher"},
    {"ovScreenUtils", "ScreenUtils"},
};

std::string titleFor(const std::string &programName, const std::string &fallbackTitle)
{
    const std::string title = CommandLine::programTitle(programName);
    return title.empty() ? fallbackTitle : title;
}

} // namespace

CommandLine::CommandLine(int argc, char **argv, const std::string &programName, const std::string &fallbackTitle)
    : m_programName(programName)
    , m_commandLine(std::make_unique<TCLAP::CmdLine>(banner(titleFor(programName, fallbackTitle)), ' ',
                                                     ov::systemVersion, true))
{
    // Every program builds its command line first: from here on no process
    // of its user attaches to it.
    debuggerguard::closeToDebuggers();
    bool afterSeparator = false;
    // Index 0, the program name, goes to the parser's list, which needs it as its first element.
    // Only the first "--" is dropped: "prog -x -- -- y" leaves "prog", "-x" for the parser and
    // "--", "y" for Qt.
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i] ? argv[i] : "";
        if (!afterSeparator && argument == "--") {
            afterSeparator = true;
            continue;
        }
        if (afterSeparator || argument.find("-qmljsdebugger") != std::string::npos)
            m_passThroughArguments.push_back(argument);
        else
            m_parserArguments.push_back(argument);
    }
    // The switch registers itself with the parser, which keeps a pointer to it. Being declared
    // after m_commandLine, it is destroyed first.
    m_shortVersion = std::make_unique<TCLAP::SwitchArg>("c", "shortversion",
                                                        "Only print application version and quit.",
                                                        *m_commandLine, false);
}

CommandLine::~CommandLine()
{
    freeArgv();
}

std::string CommandLine::programTitle(const std::string &programName)
{
    for (const ProgramTitle &entry : programTitles) {
        if (programName == entry.program)
            return entry.title;
    }
    return std::string();
}

std::string CommandLine::banner(const std::string &title)
{
    return "Orvanta " + title + ", Version " + ov::systemVersion + "\n(Built " + __DATE__ + " " + __TIME__
           + ")\nDigital-signage box software";
}

void CommandLine::handleStandardSwitches()
{
    parse(true);
    if (m_shortVersion->isSet()) {
        std::fputs(ov::systemVersion, stdout);
        std::fflush(stdout);
        std::exit(0);
    }
}

void CommandLine::parse(bool runParser)
{
    if (m_built)
        return;
    if (runParser) {
        // TCLAP reads a copy; with its exception handling on it prints usage
        // and exits itself on a parse error.
        std::vector<std::string> arguments = m_parserArguments;
        m_commandLine->parse(arguments);
    }
    for (const auto *list : {&m_parserArguments, &m_passThroughArguments}) {
        for (const std::string &argument : *list) {
            // Each string gets its own block, one byte longer for the final NUL. Moving the owner
            // into m_strings leaves the block where it is, so the pointer stored before that stays
            // valid.
            auto copy = std::make_unique<char[]>(argument.size() + 1);
            std::memcpy(copy.get(), argument.c_str(), argument.size() + 1);
            m_argv.push_back(copy.get());
            m_strings.push_back(std::move(copy));
        }
    }
    // Counted before the null entry is added, which argv needs at its end but argc must not
    // include.
    m_argc = static_cast<int>(m_argv.size());
    m_argv.push_back(nullptr);
    m_built = true;
}

int &CommandLine::argc()
{
    parse(false);
    return m_argc;
}

char **CommandLine::argv()
{
    parse(false);
    return m_argv.data();
}

void CommandLine::addArguments(const std::vector<std::string> &arguments, bool toParser)
{
    // With toParser false this starts as true, so a "--" is then passed on to Qt like any other
    // argument.
    bool toQt = !toParser;
    for (const std::string &argument : arguments) {
        if (!toQt && argument == "--") {
            toQt = true;
            continue;
        }
        (toQt ? m_passThroughArguments : m_parserArguments).push_back(argument);
    }
    freeArgv();
}

// Pointers handed out by argv() dangle after this; the next argc() or argv() rebuilds the vector
// without parsing again.
void CommandLine::freeArgv()
{
    m_argv.clear();
    m_strings.clear();
    m_argc = 0;
    m_built = false;
}
