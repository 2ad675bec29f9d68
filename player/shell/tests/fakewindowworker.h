#pragma once

#include "player/core/split.h"
#include "shell/windowworkeraccess.h"

#include <QObject>

// A window worker with real splits: of an empty playlist, or those the test
// adds (ordinary splits, an audio split, an overlay, all owned).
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

    FakeWorker() = default;

    AbstractSplit *overlaySplit() const override { return m_overlay; }
    QList<AbstractSplit *> ordinarySplits() const override { return m_splits; }
    AbstractSplit *audioSplit() const override { return m_audio; }
    void windowActivity() override { ++activities; }
    void requestWindowVisible(bool visible) override { visibility << visible; }
    QString screenGroupName() const override { return groupName; }

    QList<AbstractSplit *> m_splits;
    AbstractSplit *m_audio = nullptr;
    AbstractSplit *m_overlay = nullptr;
    QString groupName;
    int activities = 0;
    QList<bool> visibility;
};
