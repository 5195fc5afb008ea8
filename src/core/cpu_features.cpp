/*
 * Tells whether the processor has the three AVX-512 parts together, asked once on first use;
 * builds for other targets answer false.
 */
#include "core/cpu_features.hpp"

namespace zova {

bool cpu_has_avx512() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw");
    }();
    return yes;
#else
    return false;
#endif
}

}  // namespace zova
