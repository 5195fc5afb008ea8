// The instruction-set levels this process may run, for tests that prove each
// fast build against the plain one.
#pragma once

#include <ostream>
#include <vector>

#include "core/cpu_level.hpp"

namespace zova {

// Failure messages name the level.
inline void PrintTo(CpuLevel level, std::ostream* os) {
    *os << cpu_level_name(level);
}

}  // namespace zova

namespace zova_test {

// Every supported level, plain first.
inline std::vector<zova::CpuLevel> supported_levels() {
    std::vector<zova::CpuLevel> levels;
    for (zova::CpuLevel level : zova::kCpuLevels)
        if (zova::cpu_level_supported(level))
            levels.push_back(level);
    return levels;
}

// The supported levels above plain: the fast builds to compare with it.
inline std::vector<zova::CpuLevel> fast_levels() {
    std::vector<zova::CpuLevel> levels = supported_levels();
    levels.erase(levels.begin());
    return levels;
}

}  // namespace zova_test
