/*
 * Needs no set-up of its own: initialize() just marks the backend as initialised.
 */
#include "content/qtavbackend.h"

QtAVBackend::QtAVBackend(QObject *parent)
    : MultimediaBackend(parent)
{
}

QtAVBackend::~QtAVBackend() = default;

bool QtAVBackend::initialize()
{
    m_initialized = true;
    return true;
}

QString QtAVBackend::name()
{
    return QStringLiteral("QtAV");
}
