#pragma once

#include <cstdio>

// Declared as a function-local static before a store is first used, so that
// it is destroyed after the store's own static: prints whether the store's
// instance() still answers at that point.
template<typename Store>
struct AfterExitProbe
{
    bool armed = false;
    ~AfterExitProbe()
    {
        if (armed)
            std::printf("%s\n", Store::instance() ? "alive" : "null");
    }
};
