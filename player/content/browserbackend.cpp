/*
 * Defaults for an engine that needs no work of its own: initialize only sets the flag that
 * isInitialized returns, and start and stop report success without doing anything.
 */
#include "content/browserbackend.h"

BrowserBackend::BrowserBackend(QObject *parent)
    : QObject(parent)
{
}

BrowserBackend::~BrowserBackend() = default;

bool BrowserBackend::initialize()
{
    m_initialized = true;
    return true;
}

QByteArrayList BrowserBackend::applicationArguments()
{
    return {};
}

bool BrowserBackend::start()
{
    return true;
}

bool BrowserBackend::stop()
{
    return true;
}

bool BrowserBackend::isInitialized()
{
    return m_initialized;
}

QString BrowserBackend::name()
{
    return QLatin1String("");
}

void BrowserBackend::prepareApplication()
{
}
