#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QVector>

struct _XDisplay;

namespace ov::test {

// Splits an Xvfb screen into RandR monitors, as a box with several displays
// shows them. The first monitor takes the server's output (replacing the
// server's own monitor), the others have none. The monitors last for the
// object's lifetime (the test servers never reset, which would otherwise drop
// them when the last client leaves); the destructor deletes them, which gives
// the output its own monitor back. Declared in reverse order, so that the
// server's order differs from left to right.
class MonitorLayout
{
public:
    struct Monitor
    {
        QString name;
        QRect geometry;
    };

    MonitorLayout(const QString &display, const QList<Monitor> &monitors);
    ~MonitorLayout();
    MonitorLayout(const MonitorLayout &) = delete;
    MonitorLayout &operator=(const MonitorLayout &) = delete;

    bool isOk() const { return m_ok; }

private:
    _XDisplay *m_connection = nullptr;
    QVector<unsigned long> m_names; // the monitors' name atoms
    bool m_ok = false;
};

} // namespace ov::test
