#include "engine/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace orra {
namespace {

// Constant-initialised, so it is usable from any static initialiser.
constinit Logger logger;

constexpr int kPrefixSize = 24;  // "YYYY-MM-DD hh:mm:ss.mmm "
constexpr int kTagSize = 8;
constexpr int kNameLimit = 1005;  // leaves room for the rotation suffix
constexpr const char* kLevelNames[] = {"fatal", "error", "warn", "info", "debug", "trace"};
constexpr const char* kLevelTags[] = {"[FATAL] ", "[ERROR] ", "[WARN ] ",
                                      "[INFO ] ", "[DEBUG] ", "[TRACE] "};

int openForAppend(const char* name) {
    return ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void writeAll(int fd, const char* data, size_t size) {
    // Failed writes are ignored: logging never stops the program.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void reportOpenError(const char* name) {
    std::fprintf(stderr, "open log file %s error - %s\n", name, std::strerror(errno));
}

bool exists(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

}  // namespace

Logger::~Logger() {
    close();
    // Messages from later destructors still find a valid descriptor.
    fd_ = 1;
}

Logger& Logger::shared() { return logger; }

int Logger::open(const char* filename, int level, bool threadsafe, unsigned long long rotate_size) {
    if (!filename) return -1;
    if (std::strlen(filename) >= kNameLimit) {
        std::fputs("log filename too long!", stderr);
        return -1;
    }
    // Every logger is thread-safe; the flag asks for nothing more.
    (void)threadsafe;
    this->level(level);
    {
        std::lock_guard lock(mutex_);
        rotateSize_ = rotate_size;
    }

    int fd;
    struct stat st = {};
    if (std::strcmp(filename, "stdout") == 0) {
        fd = 1;
    } else if (std::strcmp(filename, "stderr") == 0) {
        fd = 2;
    } else {
        fd = openForAppend(filename);
        if (fd < 0) {
            reportOpenError(filename);
            return -1;
        }
        if (::fstat(fd, &st) != 0) {
            std::fprintf(stderr, "fstat log file %s error!\n", filename);
            ::close(fd);
            return -1;
        }
    }
    // Only now that the new output is ready is the previous one given up, so
    // the stored name always names the output in use.
    std::lock_guard lock(mutex_);
    closeLocked();
    fd_ = fd;
    if (fd > 2) currentSize_ = static_cast<unsigned long long>(st.st_size);
    std::snprintf(filename_, sizeof filename_, "%s", filename);
    return 0;
}

void Logger::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

void Logger::closeLocked() {
    if (fd_ > 2) ::close(fd_);
    if (fd_ != 1 && fd_ != 2) fd_ = -1;
}

unsigned long long Logger::rotate_size() const {
    std::lock_guard lock(mutex_);
    return rotateSize_;
}

unsigned long long Logger::current_size() const {
    std::lock_guard lock(mutex_);
    return currentSize_;
}

unsigned long long Logger::total_written() const {
    std::lock_guard lock(mutex_);
    return totalWritten_;
}

int Logger::logv(int level, const char* fmt, va_list args) {
    if (this->level() < level) return 0;
    if (!fmt) return -1;

    char line[kLineSize];
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm local;
    ::localtime_r(&tv.tv_sec, &local);
    int prefix = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d ",
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    if (prefix < 0 || prefix > kPrefixSize) prefix = kPrefixSize;  // an out-of-range year

    const char* tag = level >= 0 && level <= LogTrace ? kLevelTags[level] : "[?????] ";
    std::memcpy(line + prefix, tag, kTagSize);
    int used = prefix + kTagSize;

    // The message gets at most 4078 - prefix - 1 characters; longer ones are cut.
    const int room = kLineSize - 18 - prefix - 1;
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(line + used, static_cast<size_t>(room) + 1, fmt, copy);
    va_end(copy);
    if (n < 0) return -1;
    used += n < room ? n : room;
    line[used++] = '\n';

    // The time was taken before the lock: lines from several threads may
    // appear slightly out of time order, but never torn.
    std::lock_guard lock(mutex_);
    writeAll(fd_, line, static_cast<size_t>(used));
    currentSize_ += static_cast<unsigned long long>(used);
    totalWritten_ += static_cast<unsigned long long>(used);
    if (rotateSize_ != 0 && currentSize_ > rotateSize_) rotateLocked();
    return used;
}

#define ORRA_LOGGER_LEVEL_FN(name, lvl)      \
    int Logger::name(const char* fmt, ...) { \
        va_list args;                        \
        va_start(args, fmt);                 \
        int n = logv(lvl, fmt, args);        \
        va_end(args);                        \
        return n;                            \
    }
ORRA_LOGGER_LEVEL_FN(trace, LogTrace)
ORRA_LOGGER_LEVEL_FN(debug, LogDebug)
ORRA_LOGGER_LEVEL_FN(info, LogInfo)
ORRA_LOGGER_LEVEL_FN(warn, LogWarn)
ORRA_LOGGER_LEVEL_FN(error, LogError)
ORRA_LOGGER_LEVEL_FN(fatal, LogFatal)
#undef ORRA_LOGGER_LEVEL_FN

const char* Logger::level_name() const {
    int current = level();
    return current >= 0 && current <= LogTrace ? kLevelNames[current] : "";
}

void Logger::rotate() {
    std::lock_guard lock(mutex_);
    rotateLocked();
}

void Logger::rotateLocked() {
    // Standard output and error are not files of ours to move.
    if (fd_ == 1 || fd_ == 2) return;
    closeLocked();

    time_t now = ::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    char rotated[kNameSize + 32];
    std::snprintf(rotated, sizeof rotated, "%s.%04d%02d%02d-%02d%02d%02d", filename_,
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    // A second rotation within the same second must not replace the first
    // one's file: such names get a counter.
    size_t stem = std::strlen(rotated);
    for (int i = 1; exists(rotated) && i < 1000; ++i) {
        std::snprintf(rotated + stem, sizeof rotated - stem, ".%d", i);
    }
    // When the file cannot be moved, lines go on being appended to it.
    bool moved = !exists(rotated) && ::rename(filename_, rotated) == 0;

    fd_ = openForAppend(filename_);
    if (fd_ < 0) {
        reportOpenError(filename_);
        return;
    }
    currentSize_ = 0;
    struct stat st;
    if (!moved && ::fstat(fd_, &st) == 0)
        currentSize_ = static_cast<unsigned long long>(st.st_size);
}

int Logger::get_level(const char* name) {
    if (!name) return LogDebug;
    static constexpr struct {
        const char* name;
        int level;
    } kNames[] = {{"trace", LogTrace}, {"debug", LogDebug}, {"info", LogInfo}, {"warn", LogWarn},
                  {"error", LogError}, {"fatal", LogFatal}, {"none", LogNone}};
    for (const auto& entry : kNames) {
        if (std::strcmp(name, entry.name) == 0) return entry.level;
    }
    return LogDebug;
}

int log_open(const char* filename, int level, bool threadsafe, unsigned long long rotate_size) {
    return logger.open(filename, level, threadsafe, rotate_size);
}

int log_level() { return logger.level(); }

void set_log_level(int level) { logger.level(level); }

void set_log_level(const char* name) {
    char lower[16] = {};
    if (name) {
        for (size_t i = 0; name[i] && i + 1 < sizeof lower; ++i) {
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
        // A longer name is no level name; keep it from matching by its start.
        if (std::strlen(name) >= sizeof lower) lower[0] = '\0';
    }
    for (int level = LogFatal; level <= LogTrace; ++level) {
        if (std::strcmp(lower, kLevelNames[level]) == 0) {
            logger.level(level);
            return;
        }
    }
    logger.level(LogDebug);
}

int log_write(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = logger.logv(level, fmt, args);
    va_end(args);
    return n;
}

}  // namespace orra
