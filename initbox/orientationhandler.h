#pragma once

#include <QObject>
#include <QString>

// The rotation of one display (screenNr 0 the first in screen order, any
// other value the second) and the orientation the display controller keeps
// for it. Degrees are 0, 90, 180 or 270; -1 means unknown.
class OrientationHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int screenNr READ screenNr WRITE setScreenNr NOTIFY screenNrChanged)

public:
    explicit OrientationHandler(QObject *parent = nullptr);

    int screenNr() const { return m_screenNr; }
    void setScreenNr(int screenNr);

    // The display controller's stored orientation.
    Q_INVOKABLE int getSetOrientation();
    // The display's orientation now; -1 when there is no such display.
    Q_INVOKABLE int getCurrentOrientation();
    // True when the display has that orientation afterwards. A real change is
    // also written to the override file, so the display controller takes it
    // over even before the settings are saved.
    Q_INVOKABLE bool rotate(int orientation);
    // Stores a valid orientation for the display controller; others are
    // ignored.
    Q_INVOKABLE void saveOrientation(int orientation);

    // "configOverrides.ini" in the cache folder.
    static QString overridesFile();

signals:
    void screenNrChanged();

private:
    QString settingKey() const;
    QString screenName() const;

    int m_screenNr = 0;
};
