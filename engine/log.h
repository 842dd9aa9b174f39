#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace orra {

// Log levels: lines with a level above the logger's level are dropped.
enum LogLevel : int {
    LogNone = -1,  // as a logger level: nothing is written
    LogFatal = 0,
    LogError = 1,
    LogWarn = 2,
    LogInfo = 3,
    LogDebug = 4,
    LogTrace = 5,
};

// A small leveled logger writing one line per message:
// "YYYY-MM-DD hh:mm:ss.mmm " (local time), an 8-character level tag, the
// message cut to fit a 4096-byte line, and a newline, in one write call. It
// writes to standard output (the default), standard error or a file that it
// can rotate by size. Every logger is thread-safe: writes, rotation and
// reopening are serialised by its own lock, and the level may be read and
// changed from any thread. Never throws: its own failures are reported on
// standard error.
class Logger {
public:
    static constexpr int kLineSize = 4096;
    static constexpr int kNameSize = 1024;

    constexpr Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The process-wide logger the free functions below write to.
    static Logger& shared();

    // filename: "stdout", "stderr" or a file path (opened for appending,
    // created 0644). rotate_size: rotate once the file exceeds this many
    // bytes; 0 never rotates. Returns 0, or -1 when the name is too long
    // (1005 bytes or more) or the file cannot be opened; the logger then
    // keeps the descriptor it had.
    int open(const char* filename, int level, bool threadsafe, unsigned long long rotate_size);
    // Closes a file descriptor (standard output and error stay open).
    void close();
    // Kept for callers that ask for a thread-safe logger: every logger is
    // one, so this changes nothing.
    void threadsafe() {}

    // Formats and writes one line. Returns the bytes written, 0 when the
    // level is filtered out, -1 when the message cannot be formatted.
    int logv(int level, const char* fmt, va_list args);
    int trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int debug(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int warn(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int fatal(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    int level() const { return level_.load(std::memory_order_relaxed); }
    void level(int level) { level_.store(level, std::memory_order_relaxed); }
    // "fatal" ... "trace", or "" for a level outside 0-5.
    const char* level_name() const;
    // The name given to open(), "" before it. Read it only while no other
    // thread opens the logger.
    const char* output_name() const { return filename_; }
    unsigned long long rotate_size() const;
    unsigned long long current_size() const;
    unsigned long long total_written() const;
    // Moves the file to its name plus ".YYYYMMDD-hhmmss" and starts a new one.
    void rotate();

    // Case-sensitive level names, "none" included; anything else is 4 (debug).
    static int get_level(const char* name);

private:
    void closeLocked();
    void rotateLocked();

    int fd_ = 1;
    char filename_[kNameSize] = {};
    std::atomic<int> level_ = LogDebug;
    mutable std::mutex mutex_;
    unsigned long long rotateSize_ = 0;
    unsigned long long currentSize_ = 0;
    unsigned long long totalWritten_ = 0;
};

// The shared logger.
int log_open(const char* filename, int level, bool threadsafe, unsigned long long rotate_size);
int log_level();
void set_log_level(int level);
// Case-insensitive "fatal" ... "trace"; anything else (and "none") sets 4.
void set_log_level(const char* name);
int log_write(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The last component of a source path, for the engine's "file(line): " prefix.
constexpr const char* log_basename(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/') base = p + 1;
    }
    return base;
}

}  // namespace orra

// Writes an engine message prefixed with the base name of the calling source
// file and the line: ORRA_LOG(orra::LogError, "bad size %d", n) writes
// "... [ERROR] texture.cpp(42): bad size 7".
#define ORRA_LOG(level, fmt, ...)                                              \
    ::orra::log_write((level), "%s(%d): " fmt, ::orra::log_basename(__FILE__), \
                      __LINE__ __VA_OPT__(, ) __VA_ARGS__)
