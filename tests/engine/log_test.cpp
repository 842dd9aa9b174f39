/*
 * Exercises Logger and the shared-logger helpers. Each written line is a millisecond timestamp, a
 * padded level tag and the message, and each write returns the bytes it appended, or 0 when the
 * level filters it out. The tests cover level filtering and name parsing, the cut of long
 * messages, size-based rotation to timestamped files, concurrent writers, the path length limit,
 * failed opens that leave the logger as it was, the ORRA_LOG source prefix and the standard
 * streams. Every test works in a fresh temporary folder from SetUp, and TearDown empties it and
 * points the shared logger back at stdout.
 */
#include "engine/log.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orra {
namespace {

// A scratch folder, removed with its files at the end of each test.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so pattern then names the folder it created.
        char pattern[] = "/tmp/mura-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Files are removed first because rmdir only removes an empty folder.
        for (const std::string& name : files()) ::unlink((dir + "/" + name).c_str());
        ::rmdir(dir.c_str());
        // The shared logger goes back to its defaults.
        log_open("stdout", LogDebug, false, 0);
    }

    // After sorting, a base name such as rot.log comes before its rotated copies, which share it
    // as a prefix.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // getline strips each newline, and a final newline yields no empty last entry.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::stringstream ss(text);
        for (std::string line; std::getline(ss, line);) out.push_back(line);
        return out;
    }

    std::string dir;
};

// The timestamp is 23 characters, so the tag always starts at index 24. Because the tag is padded
// to five letters, the message always starts at index 32.
const std::regex kLine(
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(FATAL|ERROR|WARN |INFO |DEBUG|TRACE)\] .*)");

TEST_F(LogTest, LineFormatAndLevelTags) {
    std::string path = dir + "/mura.log";
    Logger logger;
    ASSERT_EQ(logger.open(path.c_str(), LogTrace, false, 0), 0);
    EXPECT_STREQ(logger.output_name(), path.c_str());

    int n = logger.error("%s has %d frames", "a.gif", 12);
    std::string text = read(path);
    EXPECT_EQ(n, static_cast<int>(text.size()));
    // The line is 24 + 8 + 19 + 1 = 52 bytes: timestamp and space, tag, message, newline.
    ASSERT_EQ(text.size(), 24u + 8u + std::string("a.gif has 12 frames").size() + 1u);
    EXPECT_TRUE(std::regex_match(text.substr(0, text.size() - 1), kLine)) << text;
    EXPECT_EQ(text.substr(23), " [ERROR] a.gif has 12 frames\n");

    struct Row {
        int (Logger::*write)(const char*, ...);
        const char* tag;
    } rows[] = {
        {&Logger::fatal, "[FATAL] "}, {&Logger::error, "[ERROR] "}, {&Logger::warn, "[WARN ] "},
        {&Logger::info, "[INFO ] "},  {&Logger::debug, "[DEBUG] "}, {&Logger::trace, "[TRACE] "},
    };
    // Calls each level method through its member pointer, appending six lines after the error
    // line.
    for (const Row& r : rows) (logger.*r.write)("x");
    std::vector<std::string> all = lines(read(path));
    ASSERT_EQ(all.size(), 7u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(all[i + 1].substr(24), std::string(rows[i].tag) + "x");
    // Each of those six lines is 24 + 8 + 1 + 1 = 34 bytes.
    EXPECT_EQ(logger.total_written(), text.size() + 6 * (24 + 8 + 2));
}

// A line is written only when its level is no more verbose than the logger's; LogNone blocks even
// fatal.
TEST_F(LogTest, LevelFiltering) {
    std::string path = dir + "/levels.log";
    struct Row {
        int loggerLevel;
        int lineLevel;
        bool written;
    } rows[] = {
        {LogDebug, LogDebug, true}, {LogDebug, LogTrace, false}, {LogWarn, LogError, true},
        {LogWarn, LogInfo, false},  {LogNone, LogFatal, false},  {LogFatal, LogFatal, true},
    };
    Logger logger;
    ASSERT_EQ(logger.open(path.c_str(), LogDebug, false, 0), 0);
    size_t before = 0;
    for (const Row& r : rows) {
        logger.level(r.loggerLevel);
        // Picks the write method for the row's line level; any level not listed uses debug.
        int written = [&] {
            switch (r.lineLevel) {
                case LogFatal:
                    return logger.fatal("m");
                case LogError:
                    return logger.error("m");
                case LogInfo:
                    return logger.info("m");
                case LogTrace:
                    return logger.trace("m");
                default:
                    return logger.debug("m");
            }
        }();
        size_t after = read(path).size();
        EXPECT_EQ(written > 0, r.written) << r.loggerLevel << " " << r.lineLevel;
        EXPECT_EQ(written == 0, !r.written);
        // The return value matches the number of bytes the file grew by, and is zero for filtered
        // lines.
        EXPECT_EQ(after - before, static_cast<size_t>(written));
        before = after;
    }
}

TEST_F(LogTest, LevelNames) {
    struct Row {
        const char* name;
        int setLevel;  // set_log_level: case-insensitive, no "none"
        int getLevel;  // get_level: case-sensitive, with "none"
    } rows[] = {
        {"fatal", 0, 0}, {"error", 1, 1}, {"warn", 2, 2}, {"info", 3, 3},
        {"debug", 4, 4}, {"trace", 5, 5}, {"WARN", 2, 4}, {"Trace", 5, 4},
        {"none", 4, -1}, {"loud", 4, 4},  {"", 4, 4},     {"warnings", 4, 4},
    };
    // Setting LogError first shows that an unknown or unmatched name falls back to debug rather
    // than keeping the previous level.
    for (const Row& r : rows) {
        set_log_level(LogError);
        set_log_level(r.name);
        EXPECT_EQ(log_level(), r.setLevel) << r.name;
        EXPECT_EQ(Logger::get_level(r.name), r.getLevel) << r.name;
    }
    // A null name also gives debug, both for the setter and for get_level.
    set_log_level(static_cast<const char*>(nullptr));
    EXPECT_EQ(log_level(), LogDebug);
    EXPECT_EQ(Logger::get_level(nullptr), LogDebug);

    Logger logger;
    // A new logger starts at debug, and LogNone has an empty name.
    EXPECT_STREQ(logger.level_name(), "debug");
    logger.level(LogNone);
    EXPECT_STREQ(logger.level_name(), "");
    logger.level(LogWarn);
    EXPECT_STREQ(logger.level_name(), "warn");
}

TEST_F(LogTest, LongMessagesAreCutToOneLine) {
    std::string path = dir + "/long.log";
    Logger logger;
    ASSERT_EQ(logger.open(path.c_str(), LogDebug, false, 0), 0);
    // 4053 is the longest message kept whole; 4054 shows that a single character over the limit is
    // cut.
    for (size_t size : {4053u, 4054u, 5000u, 100000u}) {
        std::string message(size, 'm');
        int n = logger.debug("%s", message.c_str());
        EXPECT_LE(n, 4086) << size;
        // 33 = 24 + 8 + newline, so a full line is 4086 bytes, or 4085 without its newline.
        EXPECT_EQ(n, static_cast<int>(std::min<size_t>(size, 4053) + 33)) << size;
    }
    std::vector<std::string> all = lines(read(path));
    ASSERT_EQ(all.size(), 4u);
    for (const std::string& line : all) EXPECT_EQ(line.size(), 4085u);
    EXPECT_EQ(read(path).back(), '\n');
}

TEST_F(LogTest, RotatesOnceTheFileExceedsTheRotateSize) {
    std::string path = dir + "/rot.log";
    { std::ofstream(path) << std::string(89, 'x') << '\n'; }  // 90 bytes already
    Logger logger;
    // Opening appends, so the 90 existing bytes count towards the 100-byte rotate size.
    ASSERT_EQ(logger.open(path.c_str(), LogDebug, false, 100), 0);
    EXPECT_EQ(logger.current_size(), 90u);

    // The 38-byte line is written first and takes the file to 128 bytes. Only then is the file
    // renamed with a date-time suffix and an empty file made in its place.
    logger.debug("first");
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "rot.log");
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(rot\.log\.\d{8}-\d{6})"))) << names[1];
    EXPECT_EQ(read(path), "");
    EXPECT_EQ(logger.current_size(), 0u);
    std::string rotated = read(dir + "/" + names[1]);
    EXPECT_EQ(rotated.substr(0, 90), std::string(89, 'x') + '\n');
    // Skips the old 90 bytes and the new line's timestamp.
    EXPECT_EQ(rotated.substr(90 + 24), "[DEBUG] first\n");

    logger.debug("second");
    EXPECT_EQ(read(path).substr(24), "[DEBUG] second\n");
}

// With a 10-byte rotate size every line rotates, several times within one second, when rotated
// names at second resolution can repeat. All five lines must still turn up in some file.
TEST_F(LogTest, RotationsWithinOneSecondKeepEveryLine) {
    std::string path = dir + "/burst.log";
    Logger logger;
    ASSERT_EQ(logger.open(path.c_str(), LogDebug, false, 10), 0);
    for (int i = 0; i < 5; ++i) logger.debug("line %d", i);  // each line rotates

    std::string all;
    for (const std::string& name : files()) all += read(dir + "/" + name);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(all.find("line " + std::to_string(i) + "\n"), std::string::npos) << i;
    }
}

TEST_F(LogTest, ConcurrentWritersWithRotation) {
    // Every logger is thread-safe, whether or not open() asked for it: worker
    // threads log through the shared one, which nobody opens.
    std::string path = dir + "/threads.log";
    Logger logger;
    ASSERT_EQ(logger.open(path.c_str(), LogDebug, false, 4000), 0);
    // At about 50 bytes a line, 800 lines make roughly 40000 bytes, so a 4000-byte limit forces
    // many rotations.
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) logger.info("thread %d line %d", t, i);
        });
    }
    // The level and the counters are read and set while the writers run.
    for (int i = 0; i < kLines; ++i) {
        // Alternates between trace and debug, both of which pass info lines, so the line count
        // stays exact.
        logger.level(LogTrace - i % 2);
        (void)logger.current_size();
        (void)logger.level_name();
    }
    for (std::thread& th : threads) th.join();
    EXPECT_GT(logger.total_written(), 0u);

    int count = 0;
    for (const std::string& name : files()) {
        for (const std::string& line : lines(read(dir + "/" + name))) {
            // A line that fails the pattern would show writers interleaving within a line.
            EXPECT_TRUE(std::regex_match(line, kLine)) << line;
            ++count;
        }
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_GT(files().size(), 2u);
}

TEST_F(LogTest, FileNameLengthLimit) {
    // Padding with "./" keeps every path component short.
    auto pathOfLength = [&](size_t length) {
        std::string tail = "/name.log";
        std::string path = dir;
        while (path.size() + tail.size() < length) path += "/.";
        if (path.size() + tail.size() > length) path.pop_back();
        return path + tail;
    };
    std::string ok = pathOfLength(1004), tooLong = pathOfLength(1005);
    ASSERT_EQ(ok.size(), 1004u);
    ASSERT_EQ(tooLong.size(), 1005u);

    Logger logger;
    EXPECT_EQ(logger.open(ok.c_str(), LogInfo, false, 0), 0);
    // 41 = 24 + 8 + eight characters + newline.
    EXPECT_EQ(logger.info("accepted"), 33 + 8);

    ::testing::internal::CaptureStderr();
    // This error text has no trailing newline, unlike the open failure below.
    EXPECT_EQ(logger.open(tooLong.c_str(), LogTrace, false, 7), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "log filename too long!");
    // Nothing else changed.
    EXPECT_EQ(logger.level(), LogInfo);
    EXPECT_EQ(logger.rotate_size(), 0u);
    EXPECT_STREQ(logger.output_name(), ok.c_str());
}

TEST_F(LogTest, UnopenableFileKeepsThePreviousOutput) {
    std::string good = dir + "/good.log";
    Logger logger;
    ASSERT_EQ(logger.open(good.c_str(), LogDebug, false, 0), 0);

    std::string bad = dir + "/missing/folder/x.log";
    ::testing::internal::CaptureStderr();
    // The failed open reports the system error text and keeps the earlier file as output; a null
    // path also fails and keeps it.
    EXPECT_EQ(logger.open(bad.c_str(), LogDebug, false, 0), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "open log file " + bad + " error - No such file or directory\n");
    EXPECT_EQ(logger.open(nullptr, LogDebug, false, 0), -1);

    EXPECT_GT(logger.debug("still here"), 0);
    EXPECT_NE(read(good).find("still here"), std::string::npos);
    EXPECT_STREQ(logger.output_name(), good.c_str());
}

TEST_F(LogTest, SharedLoggerAndSourcePrefix) {
    std::string path = dir + "/shared.log";
    ASSERT_EQ(log_open(path.c_str(), LogDebug, false, 0), 0);
    EXPECT_EQ(&Logger::shared(), &Logger::shared());
    EXPECT_STREQ(Logger::shared().output_name(), path.c_str());

    // ORRA_LOG sits on the next line, so that is the line number it records.
    int line = __LINE__ + 1;
    EXPECT_GT(ORRA_LOG(LogError, "texture %dx%d failed", 4, 2), 0);
    EXPECT_GT(ORRA_LOG(LogDebug, "no arguments"), 0);
    // log_write obeys the shared level: trace is filtered at debug, so it returns 0.
    EXPECT_EQ(log_write(LogTrace, "filtered"), 0);
    std::vector<std::string> all = lines(read(path));
    ASSERT_EQ(all.size(), 2u);
    // ORRA_LOG puts the source file's base name and line before the message.
    EXPECT_EQ(all[0].substr(24),
              "[ERROR] log_test.cpp(" + std::to_string(line) + "): texture 4x2 failed");
    EXPECT_EQ(all[1].substr(24),
              "[DEBUG] log_test.cpp(" + std::to_string(line + 1) + "): no arguments");
    EXPECT_STREQ(log_basename("/a/b/c.cpp"), "c.cpp");
    EXPECT_STREQ(log_basename("plain.cpp"), "plain.cpp");
}

TEST_F(LogTest, StandardStreamsAreNotRotated) {
    // Rotating would move and recreate a file named "stderr" in the working
    // folder.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Working in the scratch folder makes any file named stderr show up in files().
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    Logger logger;
    // With a 1-byte rotate size, every line would rotate if rotation applied to this output.
    ASSERT_EQ(logger.open("stderr", LogDebug, false, 1), 0);
    ::testing::internal::CaptureStderr();
    logger.debug("to stderr");
    logger.debug("again");
    std::string err = ::testing::internal::GetCapturedStderr();
    // The folder is restored before the checks so later tests run from the original one.
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(lines(err).size(), 2u);
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace orra
