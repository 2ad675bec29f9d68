#pragma once

#include <QDBusAbstractAdaptor>
#include <QMap>
#include <QString>

class ScreenController;

// What the display controller tells other programs about its screens, and
// the screenshots it takes for them: "com.orvanta.tools.ovScreenController.Info"
// at "/". Answers from what the tick and the jobs' reports left in the
// controllers; nothing here switches a screen. Main thread only.
class ScreenInfo : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovScreenController.Info")
    Q_PROPERTY(int nrOfScreens READ getNrOfScreens NOTIFY nrOfScreensChanged)
    Q_PROPERTY(bool firstDisplayIsPlayer2 READ firstDisplayIsPlayer2 NOTIFY firstDisplayIsPlayer2Changed)

public:
    explicit ScreenInfo(QObject *application);

    // Adds or replaces; the map does not own the controllers.
    void insert(int screenNumber, ScreenController *controller);
    void clear();

signals:
    void nrOfScreensChanged();
    void firstDisplayIsPlayer2Changed();

public slots:
    QString getScreenControlTypeName(int screennr);
    QString getScreenInfo(int screennr);
    bool screenShouldBeOn(int screennr);
    bool isScreenPoweredOn(int screennr);
    int getStatus(int screennr);
    QString getScreenConfigName(int screennr);
    int getNrOfScreens();
    // With a single display, the second player serves it while the first
    // screen's play times want it off and the second's want it on.
    bool firstDisplayIsPlayer2();
    // Runs the screenshot utility for path, which must lie in the cache or
    // the temporary folder.
    void saveScreenshot(const QString &path);

private:
    static bool isScreenshotPathAllowed(const QString &path);

    QMap<int, ScreenController *> m_controllers;
};
