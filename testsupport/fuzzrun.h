#pragma once

#include <QtGlobal>

namespace ov::test {

// The seed and the number of rounds of a randomised test. OV_FUZZ_SEED
// replays a run (otherwise the seed is drawn at random), OV_FUZZ_ROUNDS
// changes its length. The seed is printed to standard error before the run
// starts, so that even a crash leaves it behind; failed() prints it again
// with the line to replay it.
struct FuzzRun
{
    quint32 seed = 0;
    int rounds = 0;

    static FuzzRun fromEnvironment(int defaultRounds);
    // Call from the test's cleanup(): repeats the seed when the function failed.
    void reportIfFailed() const;
};

} // namespace ov::test
