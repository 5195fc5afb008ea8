#include "codec/motion_search.hpp"

#include <bit>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zova {

namespace {

// Per byte, the low 8 - shift bits: the part of a row that an x shift keeps.
constexpr uint64_t low_bits(uint32_t shift) {
    return 0x0101010101010101ull * ((1u << (8 - shift)) - 1);
}
constexpr uint64_t kLowBits[8] = {low_bits(0), low_bits(1), low_bits(2), low_bits(3),
                                  low_bits(4), low_bits(5), low_bits(6), low_bits(7)};

const BrickMask kEmptyMask{};

[[gnu::always_inline]] inline const MotionSearch::CachedBrick& cached_brick(MotionSearch* search,
                                                                            int64_t x, int64_t y,
                                                                            int64_t z) {
    MotionSearch::CachedBrick& e = search->cache[(x & 3) | (y & 3) << 2 | (z & 3) << 4];
    if (!e.valid || e.x != x || e.y != y || e.z != z) {
        e.x = x;
        e.y = y;
        e.z = z;
        e.brick = source_brick(search->prevFrame, x, y, z);
        if (e.brick == nullptr)
            e.mask = kEmptyMask;
        else if (search->prevMasks != nullptr)
            e.mask = search->prevMasks[e.brick - search->prevFrame->bricks];
        else
            e.mask = occupancy_mask(e.brick->voxels);
        e.valid = true;
    }
    return e;
}

// |red difference| + |green difference| + |blue difference|.
[[maybe_unused]] uint32_t colour_distance(uint32_t a, uint32_t b) {
    const int dr = static_cast<int>(a >> 24) - static_cast<int>(b >> 24);
    const int dg = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int db = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    return static_cast<uint32_t>(std::abs(dr) + std::abs(dg) + std::abs(db));
}

// The colour distances of voxel `bit` of `a` and voxel base + bit of `b`,
// summed over the set bits. The vector form keeps the sum in a register and
// takes the alpha byte out of both sides before the byte differences.
uint32_t colour_distances(const uint32_t* a, const uint32_t* b, int32_t base, uint64_t bits) {
#if defined(__SSE2__)
    const __m128i rgb = _mm_cvtsi32_si128(static_cast<int>(~ZOVA_VOXEL_ALPHA_MASK));
    __m128i sum = _mm_setzero_si128();
    for (; bits != 0; bits &= bits - 1) {
        const auto bit = std::countr_zero(bits);
        const __m128i va = _mm_and_si128(_mm_cvtsi32_si128(static_cast<int>(a[bit])), rgb);
        const __m128i vb = _mm_and_si128(_mm_cvtsi32_si128(static_cast<int>(b[base + bit])), rgb);
        sum = _mm_add_epi32(sum, _mm_sad_epu8(va, vb));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
#else
    uint32_t sum = 0;
    for (; bits != 0; bits &= bits - 1) {
        const auto bit = std::countr_zero(bits);
        sum += colour_distance(a[bit], b[base + bit]);
    }
    return sum;
#endif
}

// Marks vector (x, y, z) as scored; false when it already was. Vectors outside the memo's
// window always count as new.
bool first_visit(MotionSearch* search, int32_t x, int32_t y, int32_t z) {
    if (x < -8 || x > 7 || y < -8 || y > 7 || z < -8 || z > 7)
        return true;
    const uint32_t bit = static_cast<uint32_t>((x + 8) | (y + 8) << 4 | (z + 8) << 8);
    uint64_t& word = search->scored[bit / 64];
    const uint64_t flag = uint64_t{1} << (bit % 64);
    if (word & flag)
        return false;
    word |= flag;
    return true;
}

}  // namespace

void motion_search_init(MotionSearch* search, const ZOVAbrick* brick, const BrickMask& brickMask,
                        uint32_t bx, uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                        const BrickMask* prevMasks) {
    search->brick = brick;
    search->bx = bx;
    search->by = by;
    search->bz = bz;
    search->prevFrame = prevFrame;
    search->prevMasks = prevMasks;
    search->level = cpu_level();
    search->brickMask = brickMask;
    for (auto& e : search->cache)
        e.valid = false;
    for (uint64_t& w : search->scored)
        w = 0;
}

namespace {

// A candidate after its occupancy pass: the region's mask and source bricks,
// and the mismatch part of its cost, a lower bound of the whole cost.
struct Candidate {
    MotionVector vector;
    uint32_t order;  // position in scoring order within its step
    uint32_t mismatchCost;
    uint32_t ax, ay, az;
    uint64_t region[8];
    const ZOVAbrick* bricks[8];
};

// The population count of the mismatch bits: the builtin where the variant
// is built for the popcount instruction, the portable one otherwise.
template <bool kHardwarePopcount>
[[gnu::always_inline]] inline uint32_t count_mismatches(uint64_t bits) {
    if constexpr (kHardwarePopcount)
        return static_cast<uint32_t>(__builtin_popcountll(bits));
    else
        return popcount64(bits);
}

// The vector comes as its components: a vector just built in memory and
// passed whole is read back wider than it was written, which stalls.
template <bool kHardwarePopcount>
[[gnu::always_inline]] inline void occupancy_pass_body(MotionSearch* search, int32_t x, int32_t y,
                                                       int32_t z, Candidate* c) {
    const SourceRegion r = place_source_region(search->bx, search->by, search->bz, {x, y, z});
    const uint32_t ax = r.offsetX, ay = r.offsetY, az = r.offsetZ;
    c->vector = MotionVector{x, y, z};
    c->ax = ax;
    c->ay = ay;
    c->az = az;
    // Second bricks along an axis with offset 0 are not touched: they stay
    // empty, as do bricks outside the frame.
    const uint64_t* masks[8];
    for (uint32_t i = 0; i < 8; i++) {
        masks[i] = kEmptyMask.w;
        c->bricks[i] = nullptr;
    }
    for_each_region_brick(r, [&](uint32_t index, int64_t sx, int64_t sy, int64_t sz) {
        const auto& e = cached_brick(search, sx, sy, sz);
        masks[index] = e.mask.w;
        c->bricks[index] = e.brick;
    });

    // Occupancy of the region, layer by layer: each layer is cut from up to
    // four source layers by shifting rows in x and whole rows in y.
    const uint64_t keep = kLowBits[ax];
    uint32_t mismatches = 0;
    for (uint32_t z = 0; z < 8; z++) {
        const uint32_t sz = az + z;
        const uint64_t* const* layer = masks + 4 * (sz >> 3);
        const uint32_t l = sz & 7;
        const uint64_t near = ((layer[0][l] >> ax) & keep) | ((layer[1][l] << (8 - ax)) & ~keep);
        const uint64_t far = ((layer[2][l] >> ax) & keep) | ((layer[3][l] << (8 - ax)) & ~keep);
        c->region[z] = ay == 0 ? near : (near >> (8 * ay)) | (far << (64 - 8 * ay));
        mismatches += count_mismatches<kHardwarePopcount>(search->brickMask.w[z] ^ c->region[z]);
    }
    c->mismatchCost = mismatches * ZOVA_MOTION_MISMATCH_COST;
}

void occupancy_pass_portable(MotionSearch* search, int32_t x, int32_t y, int32_t z, Candidate* c) {
    occupancy_pass_body<false>(search, x, y, z, c);
}

#if ZOVA_MOTION_POPCNT_VARIANT
__attribute__((target("popcnt"))) void occupancy_pass_popcnt(MotionSearch* search, int32_t x,
                                                             int32_t y, int32_t z, Candidate* c) {
    occupancy_pass_body<true>(search, x, y, z, c);
}
#endif

// The occupancy pass of candidate m: region masks, source bricks and the
// mismatch part of the cost.
void occupancy_pass(MotionSearch* search, int32_t x, int32_t y, int32_t z, Candidate* c) {
#if ZOVA_MOTION_POPCNT_VARIANT
    if (search->level >= CpuLevel::avx2) {
        occupancy_pass_popcnt(search, x, y, z, c);
        return;
    }
#endif
    occupancy_pass_portable(search, x, y, z, c);
}

// Adds the colour differences where both voxels are filled, stopping once
// the cost reaches `limit`.
uint32_t colour_pass(const MotionSearch* search, const Candidate& c, uint32_t limit) {
    uint32_t cost = c.mismatchCost;
    if (cost >= limit)
        return cost;
    // A layer of the region splits into four quarters by source brick; within
    // one, region bit b (x + 8y) is source voxel b + ax + 8ay - 8i - 64j of
    // layer lz, one fixed offset per quarter.
    const uint64_t nearX = kLowBits[c.ax];
    const uint64_t nearY = c.ay == 0 ? ~uint64_t{0} : (uint64_t{1} << (64 - 8 * c.ay)) - 1;
    const uint64_t quarters[4] = {nearX & nearY, ~nearX & nearY, nearX & ~nearY, ~nearX & ~nearY};
    const int32_t shift = static_cast<int32_t>(c.ax + 8 * c.ay);
    const int32_t offsets[4] = {shift, shift - 8, shift - 64, shift - 72};
    const uint32_t* voxels = search->brick->voxels;
    for (uint32_t z = 0; z < 8; z++) {
        const uint64_t both = search->brickMask.w[z] & c.region[z];
        if (both == 0)
            continue;
        const uint32_t sz = c.az + z;
        const uint32_t k = sz >> 3, lz = sz & 7;
        const uint32_t* layer = voxels + 64 * z;
        for (uint32_t q = 0; q < 4; q++) {
            uint64_t bits = both & quarters[q];
            if (bits == 0)
                continue;
            // Set bits here imply a filled source voxel, so the brick exists.
            const uint32_t* src = c.bricks[4 * k + q]->voxels;
            cost += colour_distances(layer, src, static_cast<int32_t>(64 * lz) + offsets[q], bits);
        }
        if (cost >= limit)
            return cost;
    }
    return cost;
}

// The best of one step so far: a candidate of this step displaces it on a
// lower cost, or on an equal cost when it comes earlier in scoring order.
struct StepBest {
    MotionBest* best;
    bool fromThisStep = false;
    uint32_t order = 0;
};

// Costs a batch of candidates, cheapest occupancy first, so that the others
// mostly stop at their occupancy pass. Taking the lowest (cost, order) pair
// picks exactly the candidate a scan in scoring order would keep.
void score_batch(MotionSearch* search, Candidate* batch, uint32_t n, StepBest* step) {
    uint8_t sorted[32];
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = i;
        for (; j > 0 && batch[sorted[j - 1]].mismatchCost > batch[i].mismatchCost; j--)
            sorted[j] = sorted[j - 1];
        sorted[j] = static_cast<uint8_t>(i);
    }
    MotionBest* best = step->best;
    for (uint32_t s = 0; s < n; s++) {
        const Candidate& c = batch[sorted[s]];
        if (c.mismatchCost > best->cost)
            break;  // the rest cost more still
        const bool winsTie = step->fromThisStep && c.order < step->order;
        const uint32_t cost = colour_pass(search, c, winsTie ? best->cost + 1 : best->cost);
        if (cost < best->cost || (winsTie && cost == best->cost)) {
            *best = MotionBest{cost, c.vector};
            step->fromThisStep = true;
            step->order = c.order;
        }
    }
}

}  // namespace

uint32_t motion_cost(MotionSearch* search, MotionVector m, uint32_t limit) {
    Candidate c;
    occupancy_pass(search, m.x, m.y, m.z, &c);
    return colour_pass(search, c, limit);
}

SourceRegion motion_source_region(MotionSearch* search, MotionVector m) {
    SourceRegion r = place_source_region(search->bx, search->by, search->bz, m);
    for_each_region_brick(r, [&](uint32_t index, int64_t x, int64_t y, int64_t z) {
        r.bricks[index] = cached_brick(search, x, y, z).brick;
    });
    return r;
}

void motion_search_step(MotionSearch* search, MotionVector centre, int32_t radius,
                        MotionBest* best) {
    constexpr uint32_t kBatch = 18;  // a whole shell of radius 2
    Candidate batch[kBatch];
    uint32_t n = 0;
    uint32_t order = 0;
    StepBest step{best};
    for (int32_t dz = -radius; dz <= radius; dz++) {
        for (int32_t dy = -radius; dy <= radius; dy++) {
            // On the shell dx is -rest or rest: visit those two in ascending
            // order rather than scanning the whole row.
            const int32_t rest = radius - std::abs(dz) - std::abs(dy);
            if (rest < 0)
                continue;
            for (int32_t dx = -rest; dx <= rest; dx += rest != 0 ? 2 * rest : 1) {
                const int32_t x = centre.x + dx, y = centre.y + dy, z = centre.z + dz;
                order++;
                if (!first_visit(search, x, y, z))
                    continue;
                occupancy_pass(search, x, y, z, &batch[n]);
                batch[n].order = order;
                if (++n == kBatch) {
                    score_batch(search, batch, n, &step);
                    n = 0;
                }
            }
        }
    }
    score_batch(search, batch, n, &step);
}

MotionVector motion_search(MotionSearch* search, uint32_t motionVectors) {
    MotionBest best{UINT32_MAX, {0, 0, 0}};
    MotionVector centre{0, 0, 0};
    // A step only takes a strictly cheaper vector, so once a step ends on a
    // cost of 0 the steps that would follow cannot move: stop there.
    if (motionVectors == ZOVA_MOTION_VECTORS_FAST) {
        for (int step = 0; step < 3; step++) {
            motion_search_step(search, centre, 1, &best);
            if (best.vector == centre || best.cost == 0)
                break;
            centre = best.vector;
        }
    } else if (motionVectors == ZOVA_MOTION_VECTORS_FULL) {
        // Each step that moves lowers the best cost, so this ends.
        for (;;) {
            motion_search_step(search, centre, 2, &best);
            if (best.vector == centre || best.cost == 0)
                break;
            centre = best.vector;
        }
        if (best.cost != 0)
            motion_search_step(search, best.vector, 1, &best);
    }
    return best.vector;
}

}  // namespace zova
