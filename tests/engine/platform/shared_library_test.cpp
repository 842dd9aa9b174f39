/*
 * Loads zlib at run time through openSharedLibrary, openSharedLibraries and LazyLibrary, and
 * checks the functions it yields against the zlib linked into the test. The first test fills a
 * struct of callable members by name, calls through them and checks a known checksum, then opens
 * the same functions lazily and counts how often the opener runs. The second drives missing
 * libraries and missing functions through both open calls and a LazyLibrary, and requires a
 * one-line reason that names what was missing, with every address pointer left null.
 */
#include "engine/platform/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace orra {
namespace {

// Each zlib function is named once here; ORRA_LIBRARY_FUNCTION expands each name into a member of
// Zlib that the test later compares with null and calls.
#define ZLIB_FUNCTIONS(F) F(zlibVersion) F(crc32)

struct Zlib {
    ZLIB_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
};

TEST(SharedLibraryTest, OpensTheLibraryAndCallsThroughItsFunctions) {
    Zlib z;
    const std::string error = openSharedLibrary(
        "libz.so.1", {ORRA_LIBRARY_SYMBOL(z, zlibVersion), ORRA_LIBRARY_SYMBOL(z, crc32)});
    ASSERT_EQ(error, "");
    ASSERT_NE(z.zlibVersion, nullptr);
    ASSERT_NE(z.crc32, nullptr);
    EXPECT_STREQ(z.zlibVersion(), zlibVersion());
    // The literal has ten bytes including its terminating null, so 9 is passed to checksum only
    // the digits.
    const unsigned char text[] = "123456789";
    EXPECT_EQ(z.crc32(0, text, 9), 0xCBF43926u);  // the CRC-32 check value

    // The same through a lazily opened set, with a library given twice.
    int opened = 0;
    // The opener counts its runs; after two get calls, opened must still be 1, so the open happens
    // once and its result is kept.
    const LazyLibrary<Zlib> lazy("zlib: ", [&](Zlib& functions) {
        ++opened;
        return openSharedLibraries({{"libz.so.1", {ORRA_LIBRARY_SYMBOL_OF(zlibVersion)}},
                                    {"libz.so.1", {ORRA_LIBRARY_SYMBOL_OF(crc32)}}});
    });
    // Seeded with a marker so the test can see that a successful get leaves the error string as it
    // was.
    std::string lazyError = "untouched";
    const Zlib* functions = lazy.get(&lazyError);
    ASSERT_NE(functions, nullptr);
    EXPECT_EQ(lazyError, "untouched");
    EXPECT_EQ(functions->crc32(0, text, 9), 0xCBF43926u);
    // A second get, even with no string for an error, returns the same functions.
    EXPECT_EQ(lazy.get(nullptr), functions);
    EXPECT_EQ(opened, 1);
}

TEST(SharedLibraryTest, MissingLibrariesAndFunctionsAreNamedAndLeaveNothingFilled) {
    struct Case {
        const char* soname;
        const char* function;
        const char* laterSoname;  // a second library of the set, or null
        const char* named;        // what the reason must name
    } cases[] = {
        {"libmura-absent.so.0", "zlibVersion", nullptr, "libmura-absent.so.0"},
        {"libz.so.1", "mura_absent_function", nullptr, "mura_absent_function"},
        // The first library opens and is complete: its addresses are cleared too.
        {"libz.so.1", "crc32", "libmura-absent.so.0", "libmura-absent.so.0"},
        {"libmura-absent.so.0", "crc32", "libz.so.1", "libmura-absent.so.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname + std::string(" ") + c.function + " " +
                     (c.laterSoname ? c.laterSoname : "-"));
        void* first = nullptr;
        void* second = nullptr;
        void* later = nullptr;
        auto open = [&] {
            if (!c.laterSoname)
                return openSharedLibrary(c.soname,
                                         {{"zlibVersion", &first}, {c.function, &second}});
            // Two libraries in one set: the third and fourth cases make one of the two fail, so a
            // failure in either position must clear the addresses filled from the other.
            return openSharedLibraries(
                {{c.soname, {{"zlibVersion", &first}, {c.function, &second}}},
                 {c.laterSoname, {{"crc32", &later}}}});
        };
        const std::string error = open();
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        // The reason must fit on one line, so it can be shown after another message's words.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(later, nullptr);

        // A feature built on it reports the same reason after its own words.
        struct Nothing {};
        const LazyLibrary<Nothing> lazy("the feature needs zlib: ",
                                        [&](Nothing&) { return open(); });
        std::string lazyError;
        EXPECT_EQ(lazy.get(&lazyError), nullptr);
        EXPECT_EQ(lazyError, "the feature needs zlib: " + error);
        // Asked again without an error string, the failed lazy set still gives null.
        EXPECT_EQ(lazy.get(nullptr), nullptr);
    }
}

}  // namespace
}  // namespace orra
