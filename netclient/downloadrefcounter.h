#pragma once

#include "netclient/sharedrefcounter.h"

// The number of transfers running in the process at this moment: one
// counter per process, made on first use and kept until exit. Any thread.
class DownloadRefCounter : public SharedRefCounter
{
    Q_OBJECT

public:
    static DownloadRefCounter *instance();

public slots:
    void increment() override;
    void decrement() override;
    int count() override;

private:
    DownloadRefCounter() = default;
};
