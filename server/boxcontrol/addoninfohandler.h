#pragma once

#include "core/iapirequesthandler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// "/REST/ov/addons/TOOL/VERB[/NAME]": which addons are installed for a
// program of the box (its own addons folder, then the common one). Read
// only and open to everyone.
class AddonInfoHandler : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit AddonInfoHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/ov/addons/"),
                              QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

    // Every entry name of the tool's folder, then of the common one, each in
    // the file system's order; a name in both comes twice.
    static QStringList addonNames(const QString &tool);
    static bool addonExists(const QString &tool, const QString &name);

private:
    QByteArray m_prefix;
};
