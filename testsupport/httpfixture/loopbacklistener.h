#pragma once

#include "testsupport/rawhttp.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class HttpListener;
class IRequestHandler;
class LocalServerHandler;

namespace ov::test {

// The web server's dispatcher with the given handlers, in chain order,
// behind a listener on a free port of host (loopback unless given). The
// destructor stops the listener before the dispatcher goes.
class LoopbackListener
{
public:
    explicit LoopbackListener(const QList<QSharedPointer<IRequestHandler>> &handlers,
                              const QString &host = QStringLiteral("127.0.0.1"));
    // One handler, owned from here on.
    explicit LoopbackListener(IRequestHandler *handler, const QString &host = QStringLiteral("127.0.0.1"));
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    bool isListening() const;
    quint16 port() const;

    // One request over a raw socket (see rawHttp) to this listener.
    RawHttpAnswer request(const QByteArray &method, const QByteArray &target,
                          const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QByteArray &body = {},
                          const QHostAddress &address = QHostAddress::LocalHost) const;

    // The box's settings for the access-code cases: "password" (initialised,
    // WEBINTERFACE_PASSWORD on), "open" (initialised, off) or "new"
    // (uninitialised, on).
    static void setBox(const QString &box);
    // A "token" header with the access code of "today" or "yesterday"; none
    // for anything else.
    static QList<QPair<QByteArray, QByteArray>> tokenHeader(const QString &day);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<LocalServerHandler> m_dispatcher;
    std::unique_ptr<HttpListener> m_listener;
};

} // namespace ov::test
