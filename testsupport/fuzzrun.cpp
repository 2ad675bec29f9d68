/*
 * Settles seed and round count from the environment and prints them as the assignments that repeat
 * the run.
 */
#include "testsupport/fuzzrun.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

namespace ov::test {

FuzzRun FuzzRun::fromEnvironment(int defaultRounds)
{
    FuzzRun run;
    // Only an unset variable draws a random seed; a set one that is no number becomes 0, because
    // toUInt answers 0 on failure.
    run.seed = qEnvironmentVariableIsSet("OV_FUZZ_SEED") ? quint32(qEnvironmentVariable("OV_FUZZ_SEED").toUInt())
                                                         : QRandomGenerator::global()->generate();
    run.rounds = qEnvironmentVariableIsSet("OV_FUZZ_ROUNDS") ? qEnvironmentVariableIntValue("OV_FUZZ_ROUNDS")
                                                             : defaultRounds;
    std::fprintf(stderr, "OV_FUZZ_SEED=%u OV_FUZZ_ROUNDS=%d\n", run.seed, run.rounds);
    return run;
}

void FuzzRun::reportIfFailed() const
{
    if (QTest::currentTestFailed())
        std::fprintf(stderr, "%s failed; replay with OV_FUZZ_SEED=%u OV_FUZZ_ROUNDS=%d\n",
                     QTest::currentTestFunction(), seed, rounds);
}

} // namespace ov::test
