#include "netclient/downloadrefcounter.h"

DownloadRefCounter *DownloadRefCounter::instance()
{
    // Never destroyed: downloaders on other threads may still count at exit.
    static DownloadRefCounter *const counter = new DownloadRefCounter;
    return counter;
}

void DownloadRefCounter::increment()
{
    SharedRefCounter::increment();
}

void DownloadRefCounter::decrement()
{
    SharedRefCounter::decrement();
}

int DownloadRefCounter::count()
{
    return SharedRefCounter::count();
}
