// Building the functions of one file for instructions the rest of the
// library does not assume, so that a run-time check can choose them. Include
// every shared header before ZOVA_TARGET_BEGIN: an inline function first seen
// inside would get those instructions in the out-of-line copy that the
// linker may pick for every caller.
#pragma once

#define ZOVA_PRAGMA(...) _Pragma(#__VA_ARGS__)

#if defined(__clang__)
#define ZOVA_TARGET_BEGIN(features) \
    ZOVA_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define ZOVA_TARGET_END ZOVA_PRAGMA(clang attribute pop)
#else
#define ZOVA_TARGET_BEGIN(features) ZOVA_PRAGMA(GCC push_options) ZOVA_PRAGMA(GCC target(features))
#define ZOVA_TARGET_END ZOVA_PRAGMA(GCC pop_options)
#endif
