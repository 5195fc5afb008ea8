// The library's log lines of one binding call. A call collects them (from the
// calling thread and from the library's workers on its behalf), so that a
// failure can carry them in its exception; when the call ends they go to the
// handler set with set_log_handler, or where the library would have put them.
// Collecting needs no interpreter lock, which calls release while they work;
// handing on happens with the lock held.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/log.hpp"

namespace zovapy {

struct LogLine {
    int level;  // ZOVAlogLevel
    std::string text;
};

// A pybind11 call guard: `py::call_guard<CallLog>()` on every binding that
// calls into the library.
class CallLog {
  public:
    CallLog();
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // The lines of the innermost call on this thread so far, innermost cause
    // first; none outside a call.
    static std::vector<LogLine> current_lines();

  private:
    static void collect(int level, const char* line, void* self);

    std::mutex mutex_;  // workers of one call may log at once
    std::vector<LogLine> lines_;
    zova::LogRoute route_;
    zova::ScopedLogRoute scope_;
    CallLog* outer_;
};

// Registers "set_log_handler".
void bind_log_handler(pybind11::module_& m);

}  // namespace zovapy
