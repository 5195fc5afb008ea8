// Where log lines go: the thread's route, the process's sink or standard
// output. One printf per line, so lines of concurrent calls never interleave
// mid-line on standard output.
#include "core/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace zova {
namespace {

// Only the pointer is kept, so the route must outlive the scope that set it.
thread_local const LogRoute* t_route = nullptr;

std::mutex g_sinkMutex;
LogRoute g_sink{nullptr, nullptr};

void log_line(ZOVAlogLevel level, const char* line) {
    if (const LogRoute* route = t_route) {
        route->sink(level, line, route->userData);
        return;
    }
    log_to_process_sink(level, line);
}

}  // namespace

const LogRoute* thread_log_route() noexcept {
    return t_route;
}

// The old route is saved before the body replaces it, so scopes on a thread must end in reverse
// order.
ScopedLogRoute::ScopedLogRoute(const LogRoute* route) noexcept : previous_(t_route) {
    t_route = route;
}

ScopedLogRoute::~ScopedLogRoute() {
    t_route = previous_;
}

void log_to_process_sink(ZOVAlogLevel level, const char* line) {
    LogRoute sink;
    {
        // The pair is copied under the lock and called outside it, so a sink may itself log or set
        // another sink without a deadlock. A call under way can still use the old pair after
        // zova_set_log_sink has returned.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink.sink != nullptr) {
        sink.sink(level, line, sink.userData);
        return;
    }
    std::printf(level == ZOVA_LOG_ERROR ? "ZOVA ERROR: %s\n" : "ZOVA WARNING: %s\n", line);
}

void log_error(const char* message) {
    log_line(ZOVA_LOG_ERROR, message);
}

void log_warning(const char* message) {
    log_line(ZOVA_LOG_WARNING, message);
}

void log_errorf(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 1023 characters and still ends in a null.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    log_error(line);
}

}  // namespace zova

extern "C" void zova_set_log_sink(ZOVAlogSink sink, void* userData) {
    std::lock_guard<std::mutex> lock(zova::g_sinkMutex);
    // A null sink sends later lines without a route to standard output.
    zova::g_sink = {sink, sink != nullptr ? userData : nullptr};
}
