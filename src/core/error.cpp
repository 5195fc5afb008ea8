/*
 * Turns a status code into a fixed text, which the caller must not free.
 */
#include "core/log.hpp"

extern "C" const char* zova_get_error_string(ZOVAerror code) {
    // Codes 5 and 10 deliberately share the fallback text.
    static const char* const texts[] = {
        "success",   "invalid arguments", "invalid input", "out of memory",
        "file open", "unknown error",     "file read",     "file write",
        "runtime",   "internal",          "unknown error", "gpu",
    };
    // As unsigned, a negative code becomes a huge index, so one comparison covers both ends.
    const auto index = static_cast<uint32_t>(code);
    return index < sizeof(texts) / sizeof(texts[0]) ? texts[index] : "unknown error";
}
