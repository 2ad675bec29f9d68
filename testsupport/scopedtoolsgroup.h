#pragma once

#include <QByteArray>

namespace ov::test {

// ORVANTA_TOOLS_GROUP set to `name` for the life of the object (an empty name:
// the group of this process), then put back as it was. Children started
// meanwhile inherit it. An installation as root makes a missing tools' group;
// tests name one that exists, so that no group is made on the machine.
class ScopedToolsGroup
{
public:
    explicit ScopedToolsGroup(const QByteArray &name = QByteArray());
    ~ScopedToolsGroup();
    ScopedToolsGroup(const ScopedToolsGroup &) = delete;
    ScopedToolsGroup &operator=(const ScopedToolsGroup &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace ov::test
