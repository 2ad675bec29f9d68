#pragma once

#include "core/restapihandler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// "/REST/ov/addons/TOOL/VERB[/NAME]": which addons are installed for a
// program of the box (its own addons folder, then the common one). Read
// only and open to everyone.
class AddonInfoHandler : public RestApiHandler
{
    Q_OBJECT

public:
    explicit AddonInfoHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/ov/addons/"),
                              QObject *parent = nullptr);

    void handleRequest(HttpRequest &request, HttpResponse &response) override;

    // Every entry name of the tool's folder, then of the common one, each in
    // the file system's order; a name in both comes twice.
    static QStringList addonNames(const QString &tool);
    static bool addonExists(const QString &tool, const QString &name);
};
