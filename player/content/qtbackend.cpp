/*
 * Has nothing to prepare, so initialize() only sets m_initialized and reports success.
 */
#include "content/qtbackend.h"

QtBackend::QtBackend(QObject *parent)
    : MultimediaBackend(parent)
{
}

QtBackend::~QtBackend() = default;

bool QtBackend::initialize()
{
    m_initialized = true;
    return true;
}

QString QtBackend::name()
{
    return QStringLiteral("QtMultimedia");
}
