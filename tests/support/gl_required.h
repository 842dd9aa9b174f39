#pragma once
// GL and window tests need an OpenGL context. One that cannot be made is a
// failure, so a machine without GL never reports such a suite as passed; only
// MURA_TEST_NO_GL=1, set by hand on a machine known to have no GL (never in CI),
// turns it into a skip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace mura::test {

inline bool noGlAllowed() {
    const char* value = std::getenv("MURA_TEST_NO_GL");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace mura::test

// In SetUp() or a test body: fails (or, with MURA_TEST_NO_GL=1, skips) the test
// when `ok` is false.
#define MURA_REQUIRE_GL(ok, what)                                                            \
    do {                                                                                     \
        if (!(ok)) {                                                                         \
            if (::mura::test::noGlAllowed()) GTEST_SKIP() << what << " (MURA_TEST_NO_GL=1)"; \
            FAIL() << what << "; on a machine without GL set MURA_TEST_NO_GL=1 to skip";     \
        }                                                                                    \
    } while (0)
