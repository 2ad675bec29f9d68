#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// The one way through which the box changes the machine it runs on: reboot,
// log-off, time synchronisation, time zone, clock, network restart, display
// rotation, keeping displays on and their DPMS power. Everything above goes through
// machinecontrol::current(), so tests replace it with a recorder and never
// touch the machine they run on.
//
// The real control runs the system's own programs with argument lists
// (systemctl, loginctl, timedatectl, nmcli, xrandr, xset) and calls
// clock_settime. Each call blocks until its program ended.
namespace machinecontrol {

class MachineControl
{
public:
    virtual ~MachineControl() = default;

    // Asks the system to reboot now; the result shows only in whether the
    // machine goes down.
    virtual void reboot() = 0;
    // Ends the graphical session (XDG_SESSION_ID, else every session of
    // seat0). Non-zero when the request was accepted.
    virtual int logOff() = 0;
    // Network time synchronisation on or off.
    virtual void setTimeSynchronisation(bool enabled) = 0;
    // The machine's time zone by IANA id ("Europe/Vienna").
    virtual void setTimeZone(const std::string &ianaId) = 0;
    // Sets the clock to seconds after 1970-01-01 00:00:00 UTC (64-bit, so
    // dates after 2038 work). 0 on success, else the errno.
    virtual int setClock(int64_t secondsSinceEpoch) = 0;
    // Takes the network down and up again; both steps always run. True when
    // both succeeded.
    virtual bool restartNetwork() = 0;
    // Rotates the output of an X display (":0"; empty: DISPLAY) to 0, 90,
    // 180 or 270 degrees. True when the X server accepted it.
    virtual bool rotateOutput(const std::string &display, const std::string &output, int degrees) = 0;
    // Resets the screen saver's idle time and switches DPMS on. False when
    // the display could not be reached.
    virtual bool keepDisplayOn(const std::string &display) = 0;
    // Switches every monitor of an X display on or off through DPMS. Not
    // pure, so that recorders written before it need no change; the base
    // touches nothing and answers false.
    virtual bool setDisplayPower(const std::string &display, bool on)
    {
        (void)display;
        (void)on;
        return false;
    }
};

// The control in use: the real one unless a test replaced it.
MachineControl &current();

// Replaces the control (nullptr restores the real one). The caller keeps
// ownership. Call it before other threads use the control.
void setForTesting(MachineControl *control);

// Runs program with arguments (looked up on PATH, no shell) and waits for
// it: its exit code, 128 + signal when a signal ended it, -1 when it could
// not be started.
int runProgram(const std::string &program, const std::initializer_list<std::string> &arguments);

} // namespace machinecontrol
