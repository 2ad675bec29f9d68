#pragma once

#include <functional>

class QGuiApplication;
class Shutdowndetector;

// What a test run of the wizard replaces: the heartbeat interval, a factor
// for the pages' own delays (splash, welcome, fades) and a hook that gets the
// shutdown detector once the application exists, so that a test can stand in
// for the session manager.
struct InitBoxSeams
{
    int heartbeatIntervalMs = 10000;
    double timerScale = 1.0;
    std::function<void(QGuiApplication &, Shutdowndetector &)> started;
};

// The types of module "com.orvanta.initbox" 1.0 that the pages use.
void registerInitBoxTypes();

// The whole of the wizard's start-up and run; the result is the exit code.
int initBoxMain(int argc, char **argv, const InitBoxSeams &seams = InitBoxSeams());
