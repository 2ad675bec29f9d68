#pragma once

#include "core/iapirequesthandler.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

struct UdcCategory;
struct UdcElement;
struct UdcViewResult;
class UdcHandler;

// "/REST/UdcWs/v2/" (and the "UdcWS" spelling older spots use): reads the
// user-defined content the agent stored in udc.db for content spots on the
// box. Read-only and asks for no access code. Every route answers 200 with
// a JSON envelope; a path that names no route gets no body.
class UdcRequestHelper : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit UdcRequestHelper(QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

    // One element value as an answer member: text that is no JSON document
    // stays text, an empty object or an array is null, a multi-language
    // value shrinks to the locale's member when a locale is asked for.
    static QJsonValue elementValue(const QString &text, const QString &locale);
    // "LOGO" and "logo" both become "Logo".
    static QString mediaFileKey(const QString &name);

private:
    QJsonObject dataSourceList(UdcHandler *store, const HttpRequest &request, const QString &boxId) const;
    QJsonObject summary(UdcHandler *store, const HttpRequest &request) const;
    QJsonObject dataSource(UdcHandler *store, const HttpRequest &request, const QString &key,
                           const QString &boxId) const;
    QJsonObject categories(UdcHandler *store, const HttpRequest &request, const QString &key) const;
    QJsonObject elements(UdcHandler *store, const HttpRequest &request, const QString &key) const;

    QJsonObject viewResultObject(UdcHandler *store, const UdcViewResult &viewResult, const QString &locale) const;
    QJsonObject elementObject(UdcHandler *store, const UdcElement &element, const QString &locale) const;
    static QJsonObject categoryObject(const UdcCategory &category);

    // Fixed at construction: the local listener's "/udc/" folder.
    QString m_mediaBaseUrl;
};
