#pragma once

// The peak resident memory of the test process (VmHWM), which a test resets
// before the work it bounds.

#include <cstdio>
#include <cstring>

namespace orra::test {

// Sets the peak to the present resident size ("5" to /proc/self/clear_refs).
inline bool resetPeakResident() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A size line of /proc/self/status ("VmHWM:", "VmRSS:") in bytes; -1 when unknown.
inline long long statusBytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) std::sscanf(line + n, "%lld", &kb);
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// The peak resident size since the last reset, in bytes; -1 when unknown.
inline long long peakResidentBytes() { return statusBytes("VmHWM:"); }
// The resident size now.
inline long long residentBytes() { return statusBytes("VmRSS:"); }

}  // namespace orra::test
