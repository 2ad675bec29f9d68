#pragma once

#include "player/core/split.h"
#include "shell/windowworkeraccess.h"

#include <QObject>

// A window worker with real splits of an empty playlist.
class FakeWorker : public QObject, public WindowWorkerAccess
{
    Q_OBJECT
    Q_INTERFACES(WindowWorkerAccess)

public:
    explicit FakeWorker(int splits)
    {
        for (int i = 0; i < splits; ++i)
            m_splits << new Split(ov::psdata::ProgramSchema(), QRect(i * 100, 0, 100, 100), i, this);
    }

    AbstractSplit *overlaySplit() const override { return nullptr; }
    QList<AbstractSplit *> ordinarySplits() const override { return m_splits; }
    AbstractSplit *audioSplit() const override { return nullptr; }
    void windowActivity() override { ++activities; }
    void requestWindowVisible(bool visible) override { visibility << visible; }

    QList<AbstractSplit *> m_splits;
    int activities = 0;
    QList<bool> visibility;
};
