#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>

class Vigil;

// The watcher's bus interface at "/" of "com.orvanta.tools.ovVigil": its one
// method puts the player windows in front of the watcher. As the window's
// event filter it keeps the window open (behind the player) while the player
// runs, so that closing the watcher never uncovers an empty screen.
// GUI thread only.
class VigilController : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovVigil.Controller")

public:
    // model null: the process-wide model.
    explicit VigilController(QObject *parent, Vigil *model = nullptr);

    // The process-wide adaptor, created on the first call on parent (the
    // application object, exported at "/").
    static VigilController *instance(QObject *parent = nullptr);

    // Filters the close requests of object; null is ignored.
    Q_INVOKABLE void listenTo(QObject *object);

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void placeOnBackground();

private:
    Vigil *model() const;

    Vigil *m_model;
};
