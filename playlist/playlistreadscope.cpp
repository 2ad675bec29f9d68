/*
 * Keeps one pointer per thread to the outermost scope, which the constructor sets and the
 * destructor clears.
 */
#include "playlist/playlistreadscope.h"

#include <QXmlStreamReader>

#include <unistd.h>

namespace ov::psdata {

namespace {

thread_local PlaylistReadScope *t_current = nullptr;

} // namespace

PlaylistReadScope::PlaylistReadScope()
    : m_outer(t_current)
{
    if (!m_outer)
        t_current = this;
}

PlaylistReadScope::~PlaylistReadScope()
{
    // Each scope closes the descriptors in its own table, whether it is nested or not.
    for (const int descriptor : qAsConst(folderDescriptors)) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    if (!m_outer)
        t_current = nullptr;
}

PlaylistReadScope *PlaylistReadScope::current()
{
    return t_current;
}

} // namespace ov::psdata
