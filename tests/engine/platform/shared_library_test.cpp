#include "engine/platform/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace orra {
namespace {

struct Zlib {
    ORRA_LIBRARY_FUNCTION(zlibVersion)
    ORRA_LIBRARY_FUNCTION(crc32)
};

TEST(SharedLibraryTest, OpensTheLibraryAndCallsThroughItsFunctions) {
    Zlib z;
    const std::string error = openSharedLibrary(
        "libz.so.1", {ORRA_LIBRARY_SYMBOL(z, zlibVersion), ORRA_LIBRARY_SYMBOL(z, crc32)});
    ASSERT_EQ(error, "");
    ASSERT_NE(z.zlibVersion, nullptr);
    ASSERT_NE(z.crc32, nullptr);
    EXPECT_STREQ(z.zlibVersion(), zlibVersion());
    const unsigned char text[] = "123456789";
    EXPECT_EQ(z.crc32(0, text, 9), 0xCBF43926u);  // the CRC-32 check value
}

TEST(SharedLibraryTest, MissingLibrariesAndFunctionsAreNamedAndLeaveNothingFilled) {
    struct Case {
        const char* soname;
        const char* function;
        const char* named;  // what the reason must name
    } cases[] = {
        {"libmura-absent.so.0", "zlibVersion", "libmura-absent.so.0"},
        {"libz.so.1", "mura_absent_function", "mura_absent_function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname + std::string(" ") + c.function);
        void* first = nullptr;
        void* second = nullptr;
        const std::string error =
            openSharedLibrary(c.soname, {{"zlibVersion", &first}, {c.function, &second}});
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
    }
}

}  // namespace
}  // namespace orra
