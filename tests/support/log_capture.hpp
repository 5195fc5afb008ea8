// Captures the library's log lines (standard output) around a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zova_test {

class LogCapture {
  public:
    LogCapture() {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    ~LogCapture() {
        if (!taken_)
            take();
    }
    std::string take() {
        std::fflush(stdout);
        taken_ = true;
        return testing::internal::GetCapturedStdout();
    }

  private:
    bool taken_ = false;
};

// Runs f() and returns what it printed.
template <class F>
std::string output_of(F&& f) {
    LogCapture capture;
    f();
    return capture.take();
}

inline std::string error_line(const std::string& message) {
    return "ZOVA ERROR: " + message + "\n";
}

}  // namespace zova_test
