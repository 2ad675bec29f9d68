#pragma once

#include "base/busaddress.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The Qt forms of the bus daemon configuration and address texts
// (base/busaddress.h holds the one implementation; the template is
// ovbus.conf.in beside this file).
//
// Header-only on purpose: the tests' private bus renders the same template
// without linking the bus library. Pure functions, thread-safe.
namespace busdaemonconfig {

inline QByteArray escapeAddressValue(const QByteArray &value)
{
    return QByteArray::fromStdString(busaddress::escapeAddressValue(value.toStdString()));
}

inline QByteArray unixSocketAddress(const QByteArray &socketPath)
{
    return QByteArray::fromStdString(busaddress::unixSocketAddress(socketPath.toStdString()));
}

inline QString groupText(gid_t gid)
{
    return QString::fromLocal8Bit(busaddress::groupText(gid).c_str());
}

inline QString render(const QString &templateText, const QString &socketPath, const QString &toolsGroup)
{
    return QString::fromLocal8Bit(busaddress::renderDaemonConfig(templateText.toLocal8Bit().toStdString(),
                                                                 socketPath.toLocal8Bit().toStdString(),
                                                                 toolsGroup.toLocal8Bit().toStdString())
                                      .c_str());
}

} // namespace busdaemonconfig
