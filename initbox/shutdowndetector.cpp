/*
 * Holds one flag that the end-of-session request sets; the setter signals only a real change, so a
 * repeated request stays silent.
 */
#include "initbox/shutdowndetector.h"

#include <QSessionManager>

Shutdowndetector::Shutdowndetector(QObject *parent)
    : QObject(parent)
{
}

void Shutdowndetector::setShutdownDetected(bool detected)
{
    if (detected == m_shutdownDetected)
        return;
    m_shutdownDetected = detected;
    emit shutdownDetectedChanged();
}

void Shutdowndetector::shutdownRequested(QSessionManager *sessionManager)
{
    Q_UNUSED(sessionManager)
    setShutdownDetected(true);
}
