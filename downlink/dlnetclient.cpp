#include "downlink/dlnetclient.h"

#include "commonsoap12.h"
#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"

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

bool sendServerMail(const QString &recipient, const QString &subject, const QString &body)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    // No built-in session id: a box sends mail only once one is configured.
    const QString sessionId = config->getString(MAIL_SESSION_ID);
    if (sessionId.isEmpty()) {
        qCWarning(lcDlNetClient, "No mail session id (MAIL_SESSION_ID) configured; the mail was not sent.");
        return false;
    }
    Common::CommonSoap12 mailService;
    mailService.setEndPoint(QStringLiteral("%1://%2/kw5/WebServices/MailServices/Common.asmx")
                                    .arg(config->getBool(HTTPS) ? QStringLiteral("https") : QStringLiteral("http"),
                                         config->getString(SERVER)));
    if (config->getBool(IGNORE_SSL_ERRORS))
        mailService.ignoreSslErrors();

    TNS__GetNewMailItem request;
    request.setASessionID(sessionId);
    TNS__Mail mail = mailService.getNewMailItem(request).getNewMailItemResult();
    mail.setTo(recipient);
    mail.setSubject(subject);
    mail.setBody(body);

    TNS__SendMail send;
    send.setASessionID(sessionId);
    send.setAMail(mail);
    mailService.sendMail(send);
    return mailService.lastError().isEmpty();
}
