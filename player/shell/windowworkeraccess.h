#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class AbstractSplit;

// What the bus interfaces need of a window worker: its splits and the two
// actions they trigger on it. The window worker implements it (with
// Q_INTERFACES) and registers itself with the interfaces; they keep it as a
// QObject behind a guarded pointer, so a worker that goes is simply left out.
class WindowWorkerAccess
{
public:
    virtual ~WindowWorkerAccess() = default;

    // The overlay split every window has (null while the window has none).
    virtual AbstractSplit *overlaySplit() const = 0;
    // The ordinary splits in the order of the screen definition.
    virtual QList<AbstractSplit *> ordinarySplits() const = 0;
    // The audio split when the playlist defines one, else null.
    virtual AbstractSplit *audioSplit() const = 0;

    // User activity in the window.
    virtual void windowActivity() = 0;
    // Shows or hides the window (the worker emits setWindowVisible).
    virtual void requestWindowVisible(bool visible) = 0;

    // The screen group of the playlist on screen (empty before the first).
    virtual QString screenGroupName() const { return {}; }

    // Overlay, ordinary splits, audio split: the order in which a split
    // number is looked up.
    QList<AbstractSplit *> allSplits() const
    {
        QList<AbstractSplit *> splits;
        if (AbstractSplit *overlay = overlaySplit())
            splits << overlay;
        for (AbstractSplit *split : ordinarySplits()) {
            if (split)
                splits << split;
        }
        if (AbstractSplit *audio = audioSplit())
            splits << audio;
        return splits;
    }
};

#define WindowWorkerAccess_iid "com.orvanta.player.WindowWorkerAccess"
Q_DECLARE_INTERFACE(WindowWorkerAccess, WindowWorkerAccess_iid)

// The registered workers that still exist, in ascending screen number.
inline QList<WindowWorkerAccess *> liveWindowWorkers(const QMap<int, QPointer<QObject>> &workers)
{
    QList<WindowWorkerAccess *> list;
    for (const QPointer<QObject> &object : workers) {
        if (auto *access = qobject_cast<WindowWorkerAccess *>(object.data()))
            list << access;
    }
    return list;
}
