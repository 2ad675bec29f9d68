// A fresh process that loads the box's key, as the agent does at its next
// start: prints whether the key counts as registered.
#include "netclient/clientverificationprovider.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ClientVerificationProvider *provider = ClientVerificationProvider::instance();
    const bool loaded = provider->initialize();
    std::printf("loaded=%d verified=%d\n", loaded ? 1 : 0, provider->isVerified() ? 1 : 0);
    return 0;
}
