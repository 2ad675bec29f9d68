#pragma once

#include <QObject>

// Whether the display controller follows the screen arrangement of the
// desktop or places the players itself.
class ScreenArrangementHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool windowsPlatform READ windowsPlatform NOTIFY windowsPlatformChanged)

public:
    explicit ScreenArrangementHandler(QObject *parent = nullptr);

    // Always false here: the desktop's arrangement is a choice on this system.
    bool windowsPlatform() const { return m_windowsPlatform; }

    // Stores the inverse as the display controller's ENABLE_AUTOSCREEN: its
    // own arrangement is on when the desktop's is not used.
    Q_INVOKABLE void updateScreenArrangementSetting(bool useScreenArrangementOfOS);

signals:
    void windowsPlatformChanged();

private:
    bool m_windowsPlatform = false;
};
