#pragma once

#include "platform/machinecontrol.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

// Stands in for the machine while it lives: every request is recorded as a
// line of text ("reboot", "clock 0", "rotate :5 screen 90" ...) and answered
// with the configured results. Requests may come from several threads at
// once (the display controller's jobs threads); read what was recorded while
// they run through recorded().
class RecordingMachineControl : public machinecontrol::MachineControl
{
public:
    RecordingMachineControl() { machinecontrol::setForTesting(this); }
    ~RecordingMachineControl() override { machinecontrol::setForTesting(nullptr); }

    QStringList calls;
    // Called with each recorded line (a test runner prints them for its
    // parent).
    std::function<void(const QString &)> onCall;
    int clockError = 0;

    // A test runner's form: every line as "machine: <what>" on standard
    // output, flushed at once (see runneroutput.h).
    void printCalls()
    {
        onCall = [](const QString &line) {
            std::printf("machine: %s\n", qUtf8Printable(line));
            std::fflush(stdout);
        };
    }

    QStringList recorded()
    {
        QMutexLocker locker(&m_mutex);
        return calls;
    }
    bool accept = true;

    void reboot() override { record(QStringLiteral("reboot")); }
    int logOff() override
    {
        record(QStringLiteral("logoff"));
        return accept ? 1 : 0;
    }
    void setTimeSynchronisation(bool enabled) override
    {
        record(QStringLiteral("ntp %1").arg(enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    void setTimeZone(const std::string &ianaId) override
    {
        record(QStringLiteral("zone ") + QString::fromStdString(ianaId));
    }
    int setClock(int64_t seconds) override
    {
        record(QStringLiteral("clock %1").arg(seconds));
        return clockError;
    }
    bool restartNetwork() override
    {
        record(QStringLiteral("network"));
        return accept;
    }
    bool rotateOutput(const std::string &display, const std::string &output, int degrees) override
    {
        record(QStringLiteral("rotate %1 %2 %3")
                     .arg(QString::fromStdString(display), QString::fromStdString(output))
                     .arg(degrees));
        return accept;
    }
    bool keepDisplayOn(const std::string &display) override
    {
        record(QStringLiteral("keep-on ") + QString::fromStdString(display));
        return accept;
    }
    bool setDisplayPower(const std::string &display, bool on) override
    {
        record(QStringLiteral("power %1 %2").arg(QString::fromStdString(display),
                                                  on ? QStringLiteral("on") : QStringLiteral("off")));
        return accept;
    }

private:
    void record(const QString &line)
    {
        QMutexLocker locker(&m_mutex);
        calls << line;
        if (onCall)
            onCall(line);
    }

    QMutex m_mutex;
};
