// The split of n consecutive bricks into jobs of at most 32, as even as possible.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zova {

constexpr uint32_t kMaxBricksPerJob = 32;

// Job t takes base + 1 items when t < rest, else base, starting at
// min(t, rest) + base * t; every job takes at most kMaxBricksPerJob.
struct WorkSplit {
    uint32_t jobs = 0;
    uint32_t base = 0;
    uint32_t rest = 0;

    explicit WorkSplit(uint32_t items) {
        jobs = static_cast<uint32_t>((uint64_t{items} + kMaxBricksPerJob - 1) / kMaxBricksPerJob);
        if (jobs != 0) {
            base = items / jobs;
            rest = items % jobs;
        }
    }
    uint32_t first(uint32_t job) const { return std::min(job, rest) + base * job; }
    uint32_t count(uint32_t job) const { return base + (job < rest ? 1 : 0); }
};

}  // namespace zova
