#pragma once

#include <QByteArray>
#include <QString>

#include <grp.h>
#include <sys/types.h>

// Rendering the box's bus daemon configuration (the template ovbus.conf.in
// beside this file) and the D-Bus address texts of a unix socket.
//
// Header-only on purpose: the tests' private bus renders the same template
// without linking the bus library. Pure functions, thread-safe.
namespace busdaemonconfig {

// A D-Bus address value: bytes outside [-0-9A-Za-z_/.\*] are written %XX, so
// that a path with blanks, commas or semicolons stays one value.
inline QByteArray escapeAddressValue(const QByteArray &value)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-'
            || u == '_' || u == '/' || u == '.' || u == '\\' || u == '*') {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[u >> 4]);
            out.append(hex[u & 0xf]);
        }
    }
    return out;
}

// "unix:path=" followed by the escaped socket path.
inline QByteArray unixSocketAddress(const QByteArray &socketPath)
{
    return QByteArrayLiteral("unix:path=") + escapeAddressValue(socketPath);
}

// How the configuration names a group: its name, or its number when the
// system has no name for it.
inline QString groupText(gid_t gid)
{
    if (const group *entry = ::getgrgid(gid))
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(gid);
}

// The template with @SOCKET_PATH@ (the escaped socket path) and @TOOLS_GROUP@
// (a group name or number) filled in; both XML-escaped.
inline QString render(const QString &templateText, const QString &socketPath, const QString &toolsGroup)
{
    const QString escapedPath = QString::fromLocal8Bit(escapeAddressValue(socketPath.toLocal8Bit()));
    QString out = templateText;
    out.replace(QStringLiteral("@SOCKET_PATH@"), escapedPath.toHtmlEscaped());
    out.replace(QStringLiteral("@TOOLS_GROUP@"), toolsGroup.toHtmlEscaped());
    return out;
}

} // namespace busdaemonconfig
