#include "downlink/dlnetclient.h"

Q_LOGGING_CATEGORY(lcDlNetClient, "client.dlnet")

DLNetClient::DLNetClient(const QString &endpoint, Config *settings, QObject *parent)
    : HeadendClient(endpoint, settings, parent)
{
}

bool DLNetClient::checkStatus()
{
    qCDebug(lcDlNetClient, "DLNetClient::checkStatus()");
    return proxy()->checkStatus(TNS__CheckStatus()).checkStatusResult();
}
