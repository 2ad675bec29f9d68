#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

// Boxes on one network for the tests: a hub namespace holding a bridge, and
// one namespace per box with a veth link to the bridge and the address
// 198.18.42.<n>/24 (with a multicast route). Everything is made by the test
// and removed with this object; the machine's own network is never touched.
namespace netnsbridge {

inline bool runIp(const QStringList &arguments)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::ForwardedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

class NetnsBridge
{
public:
    // Namespace names start with prefix and the test's process id, so that
    // tests running at the same time never meet.
    explicit NetnsBridge(const QString &prefix = QStringLiteral("ovsync"))
        : m_prefix(prefix + QString::number(::getpid()))
    {
    }
    NetnsBridge(const NetnsBridge &) = delete;
    NetnsBridge &operator=(const NetnsBridge &) = delete;

    // Root and the ip tool are needed.
    static bool possible()
    {
        return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty();
    }
    ~NetnsBridge()
    {
        for (const QString &name : m_namespaces)
            runIp({QStringLiteral("netns"), QStringLiteral("delete"), name});
    }

    bool create()
    {
        const QString hub = m_prefix + QStringLiteral("hub");
        if (!runIp({QStringLiteral("netns"), QStringLiteral("add"), hub}))
            return false;
        m_namespaces << hub;
        // Without snooping the bridge floods multicast to every port, as a
        // plain switch without a querier does.
        return ipIn(hub, {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("br0"), QStringLiteral("type"),
                          QStringLiteral("bridge"), QStringLiteral("mcast_snooping"), QStringLiteral("0")})
               && ipIn(hub, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("br0"), QStringLiteral("up")});
    }

    // The namespace of box n (1..), made on first use.
    QString box(int n)
    {
        const QString name = m_prefix + QStringLiteral("b%1").arg(n);
        if (m_namespaces.contains(name))
            return name;
        const QString hub = m_prefix + QStringLiteral("hub");
        const QString port = QStringLiteral("v%1").arg(n);
        if (!runIp({QStringLiteral("netns"), QStringLiteral("add"), name}))
            return QString();
        m_namespaces << name;
        const bool ok =
            ipIn(hub, {QStringLiteral("link"), QStringLiteral("add"), port, QStringLiteral("type"), QStringLiteral("veth"),
                       QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("eth0"), QStringLiteral("netns"), name})
            && ipIn(hub, {QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("master"), QStringLiteral("br0"),
                          QStringLiteral("up")})
            && ipIn(name, {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("198.18.42.%1/24").arg(n),
                           QStringLiteral("dev"), QStringLiteral("eth0")})
            && ipIn(name, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"), QStringLiteral("up")})
            && ipIn(name, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})
            && ipIn(name, {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"),
                           QStringLiteral("dev"), QStringLiteral("eth0")});
        return ok ? name : QString();
    }

private:
    static bool ipIn(const QString &ns, const QStringList &arguments)
    {
        return runIp(QStringList{QStringLiteral("-n"), ns} + arguments);
    }

    QString m_prefix;
    QStringList m_namespaces;
};

} // namespace netnsbridge

using netnsbridge::NetnsBridge;
