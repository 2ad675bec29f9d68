/*
 * Sets ORVANTA_TOOLS_GROUP for a scope and restores or removes it afterwards.
 */
#include "testsupport/scopedtoolsgroup.h"

#include <QtGlobal>

#include <grp.h>
#include <unistd.h>

namespace ov::test {

ScopedToolsGroup::ScopedToolsGroup(const QByteArray &name)
    : m_had(qEnvironmentVariableIsSet("ORVANTA_TOOLS_GROUP"))
    , m_old(qgetenv("ORVANTA_TOOLS_GROUP"))
{
    QByteArray chosen = name;
    // An empty name means the process's own group, given as a number such as "1000" when the group
    // database has no entry for it.
    if (chosen.isEmpty()) {
        const group *own = ::getgrgid(::getgid());
        chosen = own ? QByteArray(own->gr_name) : QByteArray::number(::getgid());
    }
    qputenv("ORVANTA_TOOLS_GROUP", chosen);
}

ScopedToolsGroup::~ScopedToolsGroup()
{
    if (m_had)
        qputenv("ORVANTA_TOOLS_GROUP", m_old);
    else
        qunsetenv("ORVANTA_TOOLS_GROUP");
}

} // namespace ov::test
