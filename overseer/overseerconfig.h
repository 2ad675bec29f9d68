#pragma once

#include "settings/config.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOverseerConfig)

// The watchdog's settings (module key "Overseer"): the common store with the
// watchdog's defaults, the parsed daily reboot frame, and a bounded retry
// while the settings store cannot be written.
//
// Created by main through instance() before any other thread exists; the
// workers on other threads reach it through instance() too, which opens
// their own store connection. Reloads keep Config's one settings mutex, so a
// thread holding it while another reloads is never left with a stale lock.
class OverseerConfig : public Config
{
    Q_OBJECT
public:
    OverseerConfig();

    static OverseerConfig *instance();

    // Closes the calling thread's store connection and reads everything
    // again; the reboot frame is parsed anew on its next use.
    void load();

    // Hands out the frame's numbers, parsing REBOOT_FRAME first while any of
    // them is -1 (they stay -1 when it is invalid).
    void rebootFrame(int &startHour, int &startMinute, int &endHour, int &endMinute);
    // Reflects the last parse: call rebootFrame() first.
    bool isRebootEnabled() const { return m_rebootEnabled; }
    // CYCLE_MODE is "shutdown" in any letter case.
    bool isShutdownMode();

    int reloadAttempts() const { return m_reloadAttempts; }

    // The pause between two reload attempts (10000 ms).
    static void setRetryIntervalForTesting(int milliseconds);

signals:
    void recoveredFromFilesystemError();

public slots:
    void retryReloadingOnCorruptConfig(int maxTries);

protected:
    void loadDefaults() override;

private:
    void parseRebootFrame();

    int m_rebootStartHour = -1;
    int m_rebootStartMinute = -1;
    int m_rebootEndHour = -1;
    int m_rebootEndMinute = -1;
    bool m_rebootEnabled = true;
    int m_reloadAttempts = 0;
};
