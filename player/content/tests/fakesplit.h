#pragma once

#include <QObject>

// Stands in for the player core's split as the QML items see it.
class FakeSplit : public QObject
{
    Q_OBJECT

public:
    explicit FakeSplit(bool overlay = false, QObject *parent = nullptr)
        : QObject(parent), m_overlay(overlay)
    {
    }

    Q_INVOKABLE bool isOverlay() const { return m_overlay; }
    Q_INVOKABLE bool isAudioSplit() const { return false; }
    Q_INVOKABLE int getId() const { return m_overlay ? -1 : 1; }

    int animationsDone = 0;

public slots:
    void animationDone() { ++animationsDone; }

signals:
    void startFadeOut();
    void startFadeIn();

private:
    bool m_overlay;
};
