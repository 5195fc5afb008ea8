/*
 * Picks the one instruction-set level this process follows. detect_cpu_level asks the processor,
 * resolve_cpu_level lets ZOVA_CPU lower that answer but not raise it, and cpu_level keeps the
 * result, so a later change of the variable has no effect. The comparisons rely on CpuLevel being
 * declared lowest first.
 */
#include "core/cpu_level.hpp"

#include <cstdlib>
#include <string>

#include "core/log.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define ZOVA_CPU_DETECT_X86 1
#else
#define ZOVA_CPU_DETECT_X86 0
#endif

namespace zova {

namespace {

#if ZOVA_CPU_DETECT_X86
// LZCNT has no name of its own in every compiler's feature test: it is bit 5
// of ECX in the extended feature leaf.
bool has_lzcnt() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when the processor lacks this leaf, and the bit is then not looked at.
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 5)) != 0;
}
#endif

}  // namespace

const char* cpu_level_name(CpuLevel level) {
    switch (level) {
        case CpuLevel::plain:
            return "plain";
        case CpuLevel::avx2:
            return "avx2";
        case CpuLevel::avx512:
            return "avx512";
    }
    return "?";
}

// The match is exact and case-sensitive: "avx2" is found, "AVX2" gives nothing.
std::optional<CpuLevel> parse_cpu_level(std::string_view text) {
    for (CpuLevel level : kCpuLevels)
        if (text == cpu_level_name(level))
            return level;
    return std::nullopt;
}

CpuLevel detect_cpu_level() {
#if ZOVA_CPU_DETECT_X86
    __builtin_cpu_init();
    // The feature tests also check that the operating system saves the YMM
    // and ZMM state.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                      has_lzcnt();
    // A level stands for its whole set, so a single missing feature, say BMI2, means plain even
    // where AVX-512 is present.
    if (!avx2)
        return CpuLevel::plain;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd");
    return avx512 ? CpuLevel::avx512 : CpuLevel::avx2;
#else
    return CpuLevel::plain;
#endif
}

CpuLevel resolve_cpu_level(const char* requested, CpuLevel detected) {
    if (requested == nullptr || *requested == '\0')
        return detected;
    const std::optional<CpuLevel> level = parse_cpu_level(requested);
    if (!level) {
        const std::string message =
            std::string("ZOVA_CPU=") + requested + " is not one of plain, avx2, avx512; ignored";
        log_warning(message.c_str());
        return detected;
    }
    // With `detected` at avx2, a request for avx512 stops here, while plain passes and is returned
    // below.
    if (*level > detected) {
        const std::string message = std::string("ZOVA_CPU=") + requested +
                                    " is beyond this processor; using " + cpu_level_name(detected);
        log_warning(message.c_str());
        return detected;
    }
    return *level;
}

CpuLevel cpu_level() {
    // Initialization of a local static runs once even when threads race to it, so the variable is
    // read and a warning logged here at most once.
    static const CpuLevel level = resolve_cpu_level(std::getenv("ZOVA_CPU"), detect_cpu_level());
    return level;
}

bool cpu_level_supported(CpuLevel level) {
    return level <= cpu_level();
}

}  // namespace zova
