#pragma once

#include <QObject>

class QNetworkAccessManager;

// The network-configuration events and the accessibility switch of Qt's
// bearer API, deprecated in Qt 5.15 and kept here alone. The events need a
// bearer plug-in and may never arrive (in a container they do not), so
// their users also offer an explicit recheck.
class LegacyNetworkEvents : public QObject
{
    Q_OBJECT

public:
    explicit LegacyNetworkEvents(QObject *parent = nullptr);

    static void markAccessible(QNetworkAccessManager *manager);

signals:
    // A configuration was added, changed or removed, or the online state of
    // the machine changed.
    void changed();
};
