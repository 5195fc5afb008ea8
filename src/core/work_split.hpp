// The split of n consecutive bricks into jobs of at most 32 (or another
// bound), as even as possible.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zova {

constexpr uint32_t kMaxBricksPerJob = 32;

// Job t takes base + 1 items when t < rest, else base, starting at
// min(t, rest) + base * t; every job takes at most maxPerJob (at least 1).
struct WorkSplit {
    uint32_t jobs = 0;
    uint32_t base = 0;
    uint32_t rest = 0;

    explicit WorkSplit(uint32_t items, uint32_t maxPerJob = kMaxBricksPerJob) {
        jobs = static_cast<uint32_t>((uint64_t{items} + maxPerJob - 1) / maxPerJob);
        if (jobs != 0) {
            base = items / jobs;
            rest = items % jobs;
        }
    }
    uint32_t first(uint32_t job) const { return std::min(job, rest) + base * job; }
    uint32_t count(uint32_t job) const { return base + (job < rest ? 1 : 0); }
};

}  // namespace zova
