/*
 * Runs an addon's load step on demand: success is remembered, while a failed load is tried again
 * on the next call.
 */
#include "addons/addon.h"

Addon::Addon(Kind kind, QObject *parent, const QString &name, const QString &file, const QString &subType)
    : QObject(parent)
    , m_kind(kind)
    , m_name(name)
    , m_file(file)
    , m_subType(subType)
{
}

bool Addon::ensureLoaded()
{
    if (m_loaded)
        return true;
    if (m_file.isEmpty() || m_subType.isEmpty())
        return false;
    m_loaded = loadAddonImplementation();
    return m_loaded;
}
