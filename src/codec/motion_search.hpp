// Motion search of the predictive encoder: the vector whose source region
// costs least against the brick, found by steps over octahedral shells.
#pragma once

#include <cstdint>

#include <zova/format.h>
#include <zova/frame.h>

#include "codec/occupancy_mask.hpp"
#include "codec/source_region.hpp"
#include "core/cpu_level.hpp"

// x86-64 without a popcount instruction in its baseline: the occupancy pass
// also has a variant built for that instruction, taken from the avx2 level
// up (counting mismatch bits is a large part of every candidate).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__) && defined(__GNUC__)
#define ZOVA_MOTION_POPCNT_VARIANT 1
#else
#define ZOVA_MOTION_POPCNT_VARIANT 0
#endif

// Cost of a position where exactly one of brick and source voxel is filled.
#define ZOVA_MOTION_MISMATCH_COST 768u

namespace zova {

struct MotionBest {
    uint32_t cost;
    MotionVector vector;
};

// The brick being coded with a small cache of the source bricks the search
// has touched and their occupancy masks, so each candidate costs a few mask
// operations plus colour differences where both voxels are filled.
struct MotionSearch {
    struct CachedBrick {
        int64_t x, y, z;
        const ZOVAbrick* brick;  // null for an empty or outside position
        BrickMask mask;
        bool valid;
    };

    const ZOVAbrick* brick;
    uint32_t bx, by, bz;
    const ZOVAframe* prevFrame;
    // Occupancy of each brick slot of prevFrame, or null to compute each
    // mask from its voxels when first touched.
    const BrickMask* prevMasks;
    // The level whose build of the occupancy pass runs (the popcount
    // instruction from avx2 up); cpu_level() from motion_search_init, set
    // by tests to run each supported one.
    CpuLevel level;
    BrickMask brickMask;
    // Direct-mapped by brick coordinates modulo 4, so the up to eight bricks of
    // one candidate never evict each other.
    CachedBrick cache[64];
    // Vectors with components in -8 to 7 already scored, one bit each. A
    // scored vector costs at least the best found since, so it is not
    // scored again.
    uint64_t scored[64];
};

// `prevMasks` (optional) holds occupancy_mask of every brick slot of
// prevFrame, indexed like prevFrame->bricks: the encoder keeps them from its
// reconstruction, so no search reads a source brick's voxels for its mask.
void motion_search_init(MotionSearch* search, const ZOVAbrick* brick, const BrickMask& brickMask,
                        uint32_t bx, uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                        const BrickMask* prevMasks = nullptr);

// The cost of vector m: ZOVA_MOTION_MISMATCH_COST per position where exactly
// one of the brick and the source region is filled, plus the absolute
// red, green and blue differences where both are. Exact when below `limit`;
// otherwise some value not below `limit` (the candidate cannot win).
uint32_t motion_cost(MotionSearch* search, MotionVector m, uint32_t limit = UINT32_MAX);

// Scores the shell |dx| + |dy| + |dz| = radius around `centre` (dz outermost,
// then dy, then dx, each ascending) and takes a candidate into *best only when
// it costs strictly less. Candidates that an earlier step of this search
// scored are left out: they cannot cost less than *best.
void motion_search_step(MotionSearch* search, MotionVector centre, int32_t radius,
                        MotionBest* best);

// The source region of vector m as locate_source_region gives it, its bricks
// taken from the search's cache: the vector a search found needs no lookup.
SourceRegion motion_source_region(MotionSearch* search, MotionVector m);

// The vector for ZOVA_MOTION_VECTORS_FAST (at most three steps of radius 1) or
// ZOVA_MOTION_VECTORS_FULL (radius-2 steps until they settle, then one of
// radius 1); any other mode gives the zero vector.
MotionVector motion_search(MotionSearch* search, uint32_t motionVectors);

}  // namespace zova
