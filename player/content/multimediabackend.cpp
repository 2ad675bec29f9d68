/*
 * Supplies the default engine lifecycle: each step reports success without further work, and
 * initialize() sets the flag isInitialized() returns, which stop() leaves set.
 */
#include "content/multimediabackend.h"

MultimediaBackend::MultimediaBackend(QObject *parent)
    : QObject(parent)
{
}

MultimediaBackend::~MultimediaBackend() = default;

bool MultimediaBackend::initialize()
{
    m_initialized = true;
    return true;
}

bool MultimediaBackend::start()
{
    return true;
}

bool MultimediaBackend::stop()
{
    return true;
}

bool MultimediaBackend::isInitialized()
{
    return m_initialized;
}

QString MultimediaBackend::name()
{
    return QLatin1String("");
}
