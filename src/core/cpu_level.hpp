// The instruction-set levels that fast paths are built for, and the one level
// every accelerated step of this process follows. Each fast build sits beside
// a plain one that every processor runs and the tests compare it with.
#pragma once

#include <optional>
#include <string_view>

namespace zova {

// Ordered: a level runs every build of the levels below it.
//   plain   the build's baseline only; no instruction taken at run time
//   avx2    x86-64 with AVX2, BMI1, BMI2, LZCNT and POPCNT
//   avx512  avx2 plus AVX-512 F, VL, BW and CD (16 voxels or 32 decoder
//           lanes per register, compress and expand, masked stores)
enum class CpuLevel { plain, avx2, avx512 };

// Every level, lowest first: the tests and benchmarks run each that is supported.
inline constexpr CpuLevel kCpuLevels[] = {CpuLevel::plain, CpuLevel::avx2, CpuLevel::avx512};

// "plain", "avx2" or "avx512".
const char* cpu_level_name(CpuLevel level);

// The level named by `text` as cpu_level_name() spells it; nothing otherwise.
std::optional<CpuLevel> parse_cpu_level(std::string_view text);

// The highest level this processor and its operating system run (the
// operating system must save the wider registers), asked every call.
CpuLevel detect_cpu_level();

// The level to use on a processor detected at `detected` when ZOVA_CPU holds
// `requested` (null or empty: not set). A name that is not a level, or one
// above `detected`, is ignored with a warning: instructions the processor
// lacks would stop the process.
CpuLevel resolve_cpu_level(const char* requested, CpuLevel detected);

// The level of this process: detected and resolved against ZOVA_CPU once, on
// first use, from any thread. Steps that take a level use this by default.
CpuLevel cpu_level();

// Whether builds of `level` may run in this process: every level up to
// cpu_level(), so that ZOVA_CPU=plain keeps even explicit fast calls away.
bool cpu_level_supported(CpuLevel level);

}  // namespace zova
