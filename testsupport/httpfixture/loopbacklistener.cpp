/*
 * Puts a real HTTP listener in front of a chain of request handlers and sends raw requests to it.
 * The constructor fills the dispatcher first, then writes host and port to an ini file in a
 * temporary folder, from which the listener is configured. Requests go to whatever port the
 * listener reports, so its number is not known beforehand. The box settings live in the
 * process-wide ServerConfig, not in the listener, so they outlast it.
 */
#include "testsupport/httpfixture/loopbacklistener.h"

#include "core/irequesthandler.h" // complete here: the shared pointer below deletes through it
#include "core/localserverhandler.h"
#include "core/serverconfig.h"
#include "http/httplistener.h"
#include "runtime/dailyaccesscode.h"

#include <QDate>
#include <QSettings>

namespace ov::test {

LoopbackListener::LoopbackListener(const QList<QSharedPointer<IRequestHandler>> &handlers, const QString &host)
    : m_dispatcher(std::make_unique<LocalServerHandler>())
{
    for (const auto &handler : handlers)
        m_dispatcher->addHandler(handler);
    QSettings settings(m_dir.filePath(QStringLiteral("listener.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("host"), host);
    // Port 0 lets the system pick a free port, so callers ask port() for the real one.
    settings.setValue(QStringLiteral("port"), QStringLiteral("0"));
    m_listener = std::make_unique<HttpListener>(&settings, m_dispatcher.get());
}

LoopbackListener::LoopbackListener(IRequestHandler *handler, const QString &host)
    : LoopbackListener(QList<QSharedPointer<IRequestHandler>>{QSharedPointer<IRequestHandler>(handler)}, host)
{
}

LoopbackListener::~LoopbackListener()
{
    // The listener holds a plain pointer to the dispatcher, so it has to go first.
    m_listener.reset();
}

bool LoopbackListener::isListening() const
{
    return m_listener->isListening();
}

quint16 LoopbackListener::port() const
{
    return static_cast<quint16>(m_listener->port());
}

RawHttpAnswer LoopbackListener::request(const QByteArray &method, const QByteArray &target,
                                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                                        const QHostAddress &address) const
{
    return rawHttp(address, port(), method, target, headers, body);
}

void LoopbackListener::setBox(const QString &box)
{
    ServerConfig *config = ServerConfig::instance();
    // Each value is decided by one name alone: "new" gives the id "init", "open" switches the
    // password off. Another text therefore acts like "password": id "box-7", password on.
    config->setLocalValue(QStringLiteral("BOXID"),
                          box == QLatin1String("new") ? QStringLiteral("init") : QStringLiteral("box-7"));
    config->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), box != QLatin1String("open"));
}

QList<QPair<QByteArray, QByteArray>> LoopbackListener::tokenHeader(const QString &day)
{
    if (day != QLatin1String("today") && day != QLatin1String("yesterday"))
        return {};
    // The code is derived from the local date at the time of the call, so a header kept past
    // midnight belongs to the day before.
    const QDate date = day == QLatin1String("today") ? QDate::currentDate() : QDate::currentDate().addDays(-1);
    return {{QByteArrayLiteral("token"), dailyAccessCode(date).toUtf8()}};
}

} // namespace ov::test
