// Removing voxels by how many of their six face neighbours are filled. The
// walk is in map order and a removal counts at once for the voxels after it.
// Each brick is worked a row of 8 voxels along x at a time on occupancy bits:
// rows and slices already walked hold their new state, the others the old
// one, and the facing layers of the six neighbour bricks are read once per
// brick instead of looking every neighbour up through the map.
#include <zova/frame.h>

#include <cstdint>

#include "frame/map_walk.hpp"
#include "frame/slice_occupancy.hpp"

namespace {

constexpr uint32_t kIsolated = 1u << 0;  // no filled face neighbour
constexpr uint32_t kEnclosed = 1u << 6;  // six filled face neighbours

// The brick at a signed brick position, or null outside the frame or for an empty cell.
const ZOVAbrick* brick_at(const ZOVAframe* frame, int64_t bx, int64_t by, int64_t bz) {
    if (bx < 0 || by < 0 || bz < 0 || bx >= frame->width || by >= frame->height ||
        bz >= frame->depth)
        return nullptr;
    return zova_frame_get_brick(frame, static_cast<uint32_t>(bx), static_cast<uint32_t>(by),
                                static_cast<uint32_t>(bz));
}

// The layers of the six neighbour bricks that touch a brick, as occupancy
// bits; all zero where there is no neighbour.
struct Faces {
    uint32_t left[8], right[8];    // per z: bit y set when (x = -1 / 8, y, z) is filled
    uint32_t below[8], above[8];   // per z: bit x set when (x, y = -1 / 8, z) is filled
    uint64_t front = 0, back = 0;  // bit x + 8y set when (x, y, z = -1 / 8) is filled

    Faces(const ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz) {
        const ZOVAbrick* l = brick_at(frame, int64_t{bx} - 1, by, bz);
        const ZOVAbrick* r = brick_at(frame, int64_t{bx} + 1, by, bz);
        const ZOVAbrick* b = brick_at(frame, bx, int64_t{by} - 1, bz);
        const ZOVAbrick* a = brick_at(frame, bx, int64_t{by} + 1, bz);
        for (uint32_t z = 0; z < 8; z++) {
            left[z] = l ? zova::row_occupancy(&l->voxels[7 + 64 * z], 8) : 0;
            right[z] = r ? zova::row_occupancy(&r->voxels[64 * z], 8) : 0;
            below[z] = b ? zova::row_occupancy(&b->voxels[56 + 64 * z], 1) : 0;
            above[z] = a ? zova::row_occupancy(&a->voxels[64 * z], 1) : 0;
        }
        if (const ZOVAbrick* f = brick_at(frame, bx, by, int64_t{bz} - 1))
            front = zova::slice_occupancy(&f->voxels[448]);
        if (const ZOVAbrick* k = brick_at(frame, bx, by, int64_t{bz} + 1))
            back = zova::slice_occupancy(&k->voxels[0]);
    }
};

// Lanes whose neighbour count (the sum of the six neighbour bit rows) has its
// bit set in `counts`.
uint32_t select_by_count(uint32_t counts, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                         uint32_t e, uint32_t f) {
    // Bit-sliced sum: two full adders for the ones, one for the twos.
    const uint32_t s1 = a ^ b ^ c, c1 = (a & b) | (c & (a ^ b));
    const uint32_t s2 = d ^ e ^ f, c2 = (d & e) | (f & (d ^ e));
    const uint32_t ones = s1 ^ s2, carry = s1 & s2;
    const uint32_t twos = c1 ^ c2 ^ carry, fours = (c1 & c2) | (carry & (c1 ^ c2));
    uint32_t selected = 0;
    for (uint32_t k = 0; k <= 6; k++)
        if (counts >> k & 1u)
            selected |= (k & 1 ? ones : ~ones) & (k & 2 ? twos : ~twos) & (k & 4 ? fours : ~fours);
    return selected;
}

// Walks one brick; returns whether it still holds a filled voxel.
bool clean_brick(const Faces& faces, uint32_t counts, ZOVAbrick* brick) {
    uint64_t slice[8];
    for (uint32_t z = 0; z < 8; z++)
        slice[z] = zova::slice_occupancy(&brick->voxels[64 * z]);
    const auto row = [](uint64_t bits, uint32_t y) {
        return static_cast<uint32_t>(bits >> (8 * y) & 0xFF);
    };
    uint64_t any = 0;
    for (uint32_t z = 0; z < 8; z++) {
        for (uint32_t y = 0; y < 8; y++) {
            const uint32_t filled = row(slice[z], y);
            if (filled == 0)
                continue;
            const uint32_t below = y > 0 ? row(slice[z], y - 1) : faces.below[z];
            const uint32_t above = y < 7 ? row(slice[z], y + 1) : faces.above[z];
            const uint32_t front = z > 0 ? row(slice[z - 1], y) : row(faces.front, y);
            const uint32_t back = z < 7 ? row(slice[z + 1], y) : row(faces.back, y);
            const uint32_t right = (filled >> 1 | (faces.right[z] >> y & 1u) << 7);
            const uint32_t leftIn = faces.left[z] >> y & 1u;
            // A removal changes the left neighbour of the next voxel in the
            // row; lane x settles after x rounds, so this ends within 8.
            uint32_t removed = 0;
            for (;;) {
                const uint32_t left = ((filled & ~removed) << 1 | leftIn) & 0xFF;
                const uint32_t next =
                    select_by_count(counts, left, right, below, above, front, back) & filled;
                if (next == removed)
                    break;
                removed = next;
            }
            for (uint32_t x = 0; x < 8; x++)
                if (removed >> x & 1u)
                    brick->voxels[x | y << 3 | z << 6] = 0;
            slice[z] &= ~(uint64_t{removed} << (8 * y));
        }
        any |= slice[z];
    }
    return any != 0;
}

// Clears every filled voxel whose count k of filled face neighbours has bit k
// of `counts` set, and frees bricks left without a filled voxel.
void remove_by_neighbour_count(ZOVAframe* frame, uint32_t counts) {
    zova::for_each_cell(frame->width, frame->height, frame->depth,
                        [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                            const uint32_t slot = frame->map[cell];
                            if (slot == ZOVA_BRICK_IDX_EMPTY)
                                return;
                            const Faces faces(frame, bx, by, bz);
                            // Freeing never grows the pool, so it cannot fail.
                            if (!clean_brick(faces, counts, &frame->bricks[slot]))
                                zova_frame_set_brick(frame, bx, by, bz, nullptr);
                        });
}

}  // namespace

extern "C" {

void zova_frame_remove_occluded(ZOVAframe* frame) {
    remove_by_neighbour_count(frame, kIsolated);
}

void zova_frame_remove_orphaned(ZOVAframe* frame) {
    remove_by_neighbour_count(frame, kEnclosed);
}

}  // extern "C"
