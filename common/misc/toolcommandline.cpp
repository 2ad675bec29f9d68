#include "misc/toolcommandline.h"

#include "base/version.h"
#include "misc/toolqueries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ToolCommandLine::ToolCommandLine(int argc, char **argv, const std::string &programName,
                                 const std::string &moduleKey)
    : m_programName(programName)
    , m_commandLine(std::make_unique<TCLAP::CmdLine>(banner(moduleKey), ' ', ov::systemVersion, true))
{
    bool afterSeparator = false;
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
    m_shortVersion = std::make_unique<TCLAP::SwitchArg>("c", "shortversion",
                                                        "Only print application version and quit.",
                                                        *m_commandLine, false);
    m_quit = std::make_unique<TCLAP::SwitchArg>("q", "quit", "Kill already running tool process and quit.",
                                                *m_commandLine, false);
}

ToolCommandLine::~ToolCommandLine()
{
    freeArgv();
}

std::string ToolCommandLine::banner(const std::string &moduleKey)
{
    return "Orvanta " + moduleKey + ", Version " + ov::systemVersion + "\n(Built " + __DATE__ + " " + __TIME__
           + ")\nDigital-signage box software";
}

void ToolCommandLine::handleStandardSwitches()
{
    parse(true);
    if (m_shortVersion->isSet()) {
        std::fputs(ov::systemVersion, stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    if (m_quit->isSet())
        std::exit(killRunningInstance(m_programName) ? 0 : 1);
}

void ToolCommandLine::parse(bool runParser)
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
            auto copy = std::make_unique<char[]>(argument.size() + 1);
            std::memcpy(copy.get(), argument.c_str(), argument.size() + 1);
            m_argv.push_back(copy.get());
            m_strings.push_back(std::move(copy));
        }
    }
    m_argc = static_cast<int>(m_argv.size());
    m_argv.push_back(nullptr);
    m_built = true;
}

int &ToolCommandLine::argc()
{
    parse(false);
    return m_argc;
}

char **ToolCommandLine::argv()
{
    parse(false);
    return m_argv.data();
}

void ToolCommandLine::freeArgv()
{
    m_argv.clear();
    m_strings.clear();
    m_argc = 0;
    m_built = false;
}
