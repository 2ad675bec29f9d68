#include "playlist/playlistreadscope.h"

#include <QXmlStreamReader>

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
    if (!m_outer)
        t_current = nullptr;
}

PlaylistReadScope *PlaylistReadScope::current()
{
    return t_current;
}

} // namespace ov::psdata
