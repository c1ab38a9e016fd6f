// Skip or fail when a sound server a test needs is missing. tests/system/pulse/with-pulseaudio.sh
// sets ZARVIO_TEST_SOUND_SERVER=started once its private server answers: in such a run a missing
// server is a fault and fails the test; anywhere else (no server was promised) the test skips.
#pragma once

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace devicetest {

inline bool RunStartedASoundServer()
{
    const char* promised = std::getenv("ZARVIO_TEST_SOUND_SERVER");
    return promised != nullptr && std::strcmp(promised, "started") == 0;
}

} // namespace devicetest

// In a test body or SetUp: goes on when `ok`, else fails or skips with `why`.
#define REQUIRE_OR_SKIP(ok, why)                                                                   \
    if (ok) {                                                                                      \
    } else if (devicetest::RunStartedASoundServer())                                               \
        GTEST_FAIL() << why << ", although this run started a sound server of its own";            \
    else                                                                                           \
        GTEST_SKIP() << why
