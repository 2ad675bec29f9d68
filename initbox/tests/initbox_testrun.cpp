// The wizard's own body with what a test replaces: the machine is recorded
// and every request printed ("machine: reboot"), the heartbeat comes every
// 200 ms, the pages' delays are short, and a line "shutdown" on standard
// input stands for the session manager's end-of-session request.
#include "initbox/initboxmain.h"
#include "initbox/shutdowndetector.h"

#include "testsupport/recordingmachinecontrol.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <unistd.h>

int main(int argc, char **argv)
{
    RecordingMachineControl machine;
    machine.printCalls();
    InitBoxSeams seams;
    seams.heartbeatIntervalMs = 200;
    seams.timerScale = 0.02;
    seams.started = [](QGuiApplication &app, Shutdowndetector &detector) {
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &detector, [input, &detector]() {
            char buffer[64];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                input->setEnabled(false);
                return;
            }
            if (QByteArray(buffer, static_cast<int>(got)).contains("shutdown"))
                detector.shutdownRequested(nullptr);
        });
    };
    return initBoxMain(argc, argv, seams);
}
