// The levels of a multi-level prefix sum on the GPU: a scan of E elements
// runs ceil(E / 512) workgroups, whose block totals are scanned again, level
// by level, until one workgroup suffices. Every level owns a region of 512
// words per workgroup in both the scan output and the block totals, at the
// same offset, since every invocation writes both of its elements.
#pragma once

#include <cstdint>

namespace zova::gpu {

inline constexpr uint32_t kScanBlock = 512;  // elements per workgroup
// 512^4 elements exceed any buffer a device binds.
inline constexpr uint32_t kMaxScanLevels = 4;

struct ScanLevel {
    uint64_t elements;
    uint32_t blocks;  // workgroups
    uint64_t offset;  // first word of the level's regions
};

struct ScanPlan {
    ScanLevel levels[kMaxScanLevels];
    uint32_t count = 0;
    uint64_t words = 0;  // size of each of the two regions, in u32
};

// The plan for `elements` (at least 1, at most 512^4) elements.
inline ScanPlan plan_scan(uint64_t elements) {
    ScanPlan plan;
    uint64_t offset = 0;
    for (;;) {
        const uint64_t blocks = (elements + kScanBlock - 1) / kScanBlock;
        plan.levels[plan.count++] = {elements, static_cast<uint32_t>(blocks), offset};
        offset += blocks * kScanBlock;
        if (blocks <= 1 || plan.count == kMaxScanLevels)
            break;
        elements = blocks;
    }
    plan.words = offset;
    return plan;
}

}  // namespace zova::gpu
