#pragma once

#include "core/irequesthandler.h"

#include <QByteArray>
#include <QString>

// "/composer" on the local listener: the page a player opens for a composer
// spot, with the spot's parameters filled in. Two pages exist, the plain one
// and the one for the player's web engine (composertype
// "composer_webengine"). Every filled-in value is HTML-escaped and the
// typed ones (colour, sizes, flags, the spot instance id) fall back to their
// defaults unless they have their form, so a request cannot put markup or
// script into a page that can write and read the player's files.
class ComposerHandler : public IRequestHandler
{
    Q_OBJECT

public:
    explicit ComposerHandler(const QByteArray &prefix = QByteArrayLiteral("/composer"), QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;

    // The resource a composertype names (":/composer.html" for none); empty
    // when it names neither page.
    static QString pageResource(const QString &composerType);

private:
    void servePage(HttpRequest &request, HttpResponse &response, const QString &pageName);

    QByteArray m_prefix;
};
