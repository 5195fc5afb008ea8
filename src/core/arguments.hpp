// The argument checks of the exported functions: a caller's null pointer is
// a status naming the argument, never a crash inside the library.
#pragma once

#include <zova/core.h>

#include "core/log.hpp"

namespace zova {

// ZOVA_ERROR_INVALID_ARGUMENTS, logged with the argument's name, when `pointer` is null.
template <class Pointer>
ZOVAerror require_pointer(Pointer pointer, const char* name) {
    if (pointer != nullptr)
        return ZOVA_SUCCESS;
    log_errorf("invalid argument - %s is null", name);
    return ZOVA_ERROR_INVALID_ARGUMENTS;
}

}  // namespace zova

// Returns ZOVA_ERROR_INVALID_ARGUMENTS from the enclosing function when the
// pointer argument `arg` is null; one line per argument.
#define ZOVA_REQUIRE(arg) ZOVA_TRY(zova::require_pointer((arg), #arg))
