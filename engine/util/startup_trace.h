#pragma once

namespace orra::startup_trace {

// Start-up phases for the launch benchmark. When the environment names a file
// in MURA_STARTUP_TRACE, the first mark of each phase appends a line
// "<phase> <milliseconds on the monotonic clock>" to it; otherwise marks cost
// one branch. Any thread.
bool enabled();
void mark(const char* phase);
// Whether the phase was marked (false when tracing is off).
bool marked(const char* phase);

}  // namespace orra::startup_trace
