#pragma once

#include <QObject>

#include <atomic>

// A counter that several threads change, telling every listener the new
// value after each change (the signal is emitted on the changing thread).
class SharedRefCounter : public QObject
{
    Q_OBJECT

public:
    explicit SharedRefCounter(QObject *parent = nullptr);

public slots:
    virtual void increment();
    virtual void decrement();
    virtual int count();

signals:
    void concurrentDownloadsChanged(int count);

protected:
    std::atomic<int> m_count{0};
};
