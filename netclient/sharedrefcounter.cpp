/*
 * Keeps an atomic count and emits with each change the value that this very change produced.
 */
#include "netclient/sharedrefcounter.h"

SharedRefCounter::SharedRefCounter(QObject *parent)
    : QObject(parent)
{
}

void SharedRefCounter::increment()
{
    emit concurrentDownloadsChanged(++m_count);
}

void SharedRefCounter::decrement()
{
    emit concurrentDownloadsChanged(--m_count);
}

int SharedRefCounter::count()
{
    return m_count.load();
}
