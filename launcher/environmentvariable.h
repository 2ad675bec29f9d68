#pragma once

#include <string>

// One variable of the launcher's own environment, which the tools it starts
// inherit. A path list is joined with ":" and normalised before joining: a
// value that is exactly ":" counts as empty, and otherwise one leading and
// then one trailing ":" are dropped.
class EnvironmentVariable
{
public:
    EnvironmentVariable(std::string name, bool pathList);

    void set(const std::string &value) const;
    // Unset: the value alone; else value, ":" and the old value. An empty
    // value (after normalising) changes nothing.
    void prepend(const std::string &value) const;
    // The same with the old value first.
    void append(const std::string &value) const;

    std::string value() const;

    static std::string normalised(const std::string &value);

private:
    void join(const std::string &value, bool front) const;

    std::string m_name;
    bool m_pathList;
};
