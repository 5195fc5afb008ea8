// Log lines and status helpers shared by every subsystem. A line goes to the
// route of the thread that logs it (set for a scope by the Python layer, and
// carried into the tasks that thread queues), else to the process's sink,
// else to standard output.
#pragma once

#include <zova/core.h>

namespace zova {

// Logs `message` as an error line ("ZOVA ERROR: <message>" by default).
void log_error(const char* message);
// Logs `message` as a warning line ("ZOVA WARNING: <message>" by default).
void log_warning(const char* message);
// printf-style error line, built in a 1024-byte buffer.
void log_errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs `message` and hands `status` back, for one-line failure returns.
inline ZOVAerror fail(ZOVAerror status, const char* message) {
    log_error(message);
    return status;
}

// A failure that several decoders report alike: its status and the line
// logged with it, named once in a layer's messages header.
struct Failure {
    ZOVAerror status;
    const char* message;
};

inline ZOVAerror fail(const Failure& failure) {
    return fail(failure.status, failure.message);
}

// A sink with its user data.
struct LogRoute {
    ZOVAlogSink sink;
    void* userData;
};

// The route of this thread's lines, or null for the process's sink.
const LogRoute* thread_log_route() noexcept;

// While it lives, the lines of this thread, and of the tasks it queues on a
// task pool, go to `route` (null: the process's sink). Scopes nest.
class ScopedLogRoute {
  public:
    explicit ScopedLogRoute(const LogRoute* route) noexcept;
    ~ScopedLogRoute();
    ScopedLogRoute(const ScopedLogRoute&) = delete;
    ScopedLogRoute& operator=(const ScopedLogRoute&) = delete;

  private:
    const LogRoute* previous_;
};

// Delivers a line to the process's sink (or standard output), whatever this
// thread's route: for a layer that collected lines and hands them on.
void log_to_process_sink(ZOVAlogLevel level, const char* line);

}  // namespace zova

// Returns the status of `expr` from the enclosing function when it fails.
#define ZOVA_TRY(expr)                             \
    do {                                           \
        const ZOVAerror zova_try_status_ = (expr); \
        if (zova_try_status_ != ZOVA_SUCCESS)      \
            return zova_try_status_;               \
    } while (0)
