#pragma once

#include <QDBusAbstractAdaptor>
#include <QString>
#include <QStringList>

// What graphics the player sees, for the agent's box status: the interface
// "com.orvanta.tools.ovPlayer.GraphicsDetails" on the root object of the
// player's bus name. The texts stay "<unknown>" until a window has made its
// OpenGL context current (PlayerWindow sets them; the last window wins); the
// resolutions are read from the application's screens on every read.
//
// One process-wide instance, created by main with the application object as
// parent (the adaptor attaches to the object it is created on). GUI thread.
class GraphicsDetails : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovPlayer.GraphicsDetails")
    Q_PROPERTY(QStringList Resolutions READ resolutions)
    Q_PROPERTY(QString VideoVendor READ videoVendor)
    Q_PROPERTY(QString OpenGLImplementation READ openGLImplementation)

public:
    // The instance, created on the first call on parent; later calls return
    // it whatever parent they pass.
    static GraphicsDetails *instance(QObject *parent = nullptr);

    // "<width>x<height> @ <rate> Hz" per screen in the application's order,
    // in device pixels; empty without an application object.
    QStringList resolutions() const;
    QString videoVendor() const { return m_videoVendor; }
    QString openGLImplementation() const { return m_openGLImplementation; }

    // "<vendor> (<version>) <renderer>"; a null text counts as empty.
    void setVideoVendor(const char *vendor, const char *version, const char *renderer);
    void setOpenGLImplementation(const QString &implementation);

private:
    explicit GraphicsDetails(QObject *parent);

    QString m_videoVendor;
    QString m_openGLImplementation;
};
