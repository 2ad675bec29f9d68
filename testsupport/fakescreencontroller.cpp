/*
 * Turns the options into the helper's command line and hands it to FakePeer together with the
 * environment.
 */
#include "testsupport/fakescreencontroller.h"

namespace ov::test {

namespace {

QStringList screenControllerArguments(const FakeScreenController::Options &options)
{
    QStringList arguments{QStringLiteral("--screens=%1").arg(options.screens)};
    if (options.firstDisplayIsPlayer2)
        arguments << QStringLiteral("--firstDisplayIsPlayer2");
    // One argument per screen, as the helper adds each to its set: {2, 3} gives --powered-off=2
    // --powered-off=3.
    for (int screen : options.poweredOff)
        arguments << QStringLiteral("--powered-off=%1").arg(screen);
    if (options.failQueries)
        arguments << QStringLiteral("--fail-queries");
    return arguments;
}

} // namespace

FakeScreenController::FakeScreenController(const Options &options, const QProcessEnvironment &environment)
    : FakePeer(QStringLiteral("fake_screencontroller"), screenControllerArguments(options), environment)
{
}

} // namespace ov::test
