/*
 * Reads and changes a single environment variable of the running process through getenv and
 * setenv. Prepending and appending share one joining step, which cleans both sides of a path list
 * first, while setting replaces the value as given.
 */
#include "launcher/environmentvariable.h"

#include <cstdlib>

EnvironmentVariable::EnvironmentVariable(std::string name, bool pathList)
    : m_name(std::move(name))
    , m_pathList(pathList)
{
}

std::string EnvironmentVariable::normalised(const std::string &value)
{
    if (value == ":")
        return std::string();
    std::string out = value;
    // Only one colon goes from each end, so "::/a:" becomes ":/a".
    if (out.size() > 1 && out.front() == ':')
        out.erase(0, 1);
    if (out.size() > 1 && out.back() == ':')
        out.pop_back();
    return out;
}

std::string EnvironmentVariable::value() const
{
    const char *current = std::getenv(m_name.c_str());
    // Unset and empty look alike here, so join asks getenv itself to tell them apart.
    return current ? current : std::string();
}

void EnvironmentVariable::set(const std::string &value) const
{
    ::setenv(m_name.c_str(), value.c_str(), 1);
}

void EnvironmentVariable::prepend(const std::string &value) const
{
    join(value, true);
}

void EnvironmentVariable::append(const std::string &value) const
{
    join(value, false);
}

void EnvironmentVariable::join(const std::string &value, bool front) const
{
    const char *current = std::getenv(m_name.c_str());
    if (!current) {
        set(value);
        return;
    }
    const std::string added = m_pathList ? normalised(value) : value;
    if (added.empty())
        return;
    const std::string old = m_pathList ? normalised(current) : std::string(current);
    set(front ? added + ":" + old : old + ":" + added);
}
