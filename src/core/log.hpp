// Log lines and status helpers shared by every subsystem.
#pragma once

#include <zova/core.h>

namespace zova {

// Prints "ZOVA ERROR: <message>" on standard output.
void log_error(const char* message);
// Prints "ZOVA WARNING: <message>" on standard output.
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

}  // namespace zova

// Returns the status of `expr` from the enclosing function when it fails.
#define ZOVA_TRY(expr)                             \
    do {                                           \
        const ZOVAerror zova_try_status_ = (expr); \
        if (zova_try_status_ != ZOVA_SUCCESS)      \
            return zova_try_status_;               \
    } while (0)
