#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

// The details every program that claims a bus name exports at
// "/CommonDetails": the system's version. One per process, owned by the root
// object it was first created with.
class CommonDetails : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.CommonDetails")
    Q_PROPERTY(QString Version READ version)

public:
    // Creates the object with parent on the first call; later calls return
    // it and ignore parent. Main thread only.
    static CommonDetails *instance(QObject *parent);

    QString version() const;

private:
    explicit CommonDetails(QObject *parent);
};
