#pragma once

#include <QObject>
#include <QString>

// Where the Flash plug-in is and which version it has. No Flash runtime
// exists for Linux, so there is nothing to search for: the helper reports
// none and Flash content stays unplayable. The QML context offers it as
// "pepperFlashHelper". GUI thread only.
class PepperFlashHelper : public QObject
{
    Q_OBJECT

public:
    // Created on the first call; logs that no plug-in was found.
    static PepperFlashHelper *instance();

    Q_INVOKABLE QString getFoundPath() const { return m_foundPath; }
    Q_INVOKABLE QString getFoundVersion() const { return m_foundVersion; }

private:
    PepperFlashHelper();

    QString m_foundPath;
    QString m_foundVersion;
};
