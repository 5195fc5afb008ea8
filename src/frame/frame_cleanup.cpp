// Removing voxels by how many of their six face neighbours are filled. The
// walk is in map order and a removal counts at once for the voxels after it,
// so each brick is worked on a padded occupancy block (the brick plus the
// facing layer of each neighbour brick, looked up once per brick) instead of
// looking every neighbour up through the map.
#include <zova/frame.h>

#include <cstdint>
#include <cstring>

#include "frame/map_walk.hpp"

namespace {

constexpr uint32_t kIsolated = 1u << 0;  // no filled face neighbour
constexpr uint32_t kEnclosed = 1u << 6;  // six filled face neighbours

// Occupancy of a brick with a one-voxel border: cell (x + 1, y + 1, z + 1)
// holds voxel (x, y, z) of the brick, the border the neighbours' faces.
struct PaddedBlock {
    static constexpr uint32_t kEdge = ZOVA_BRICK_SIZE + 2;
    uint8_t filled[kEdge * kEdge * kEdge];

    static uint32_t at(uint32_t px, uint32_t py, uint32_t pz) {
        return px + kEdge * (py + kEdge * pz);
    }
    uint32_t neighbours(uint32_t x, uint32_t y, uint32_t z) const {
        const uint32_t c = at(x + 1, y + 1, z + 1);
        return filled[c - 1] + filled[c + 1] + filled[c - kEdge] + filled[c + kEdge] +
               filled[c - kEdge * kEdge] + filled[c + kEdge * kEdge];
    }
};

bool is_filled(uint32_t voxel) {
    return (voxel & ZOVA_VOXEL_ALPHA_MASK) != 0;
}

// The brick at a signed brick position, or null outside the frame or for an empty cell.
const ZOVAbrick* brick_at(const ZOVAframe* frame, int64_t bx, int64_t by, int64_t bz) {
    if (bx < 0 || by < 0 || bz < 0 || bx >= frame->width || by >= frame->height ||
        bz >= frame->depth)
        return nullptr;
    return zova_frame_get_brick(frame, static_cast<uint32_t>(bx), static_cast<uint32_t>(by),
                                static_cast<uint32_t>(bz));
}

void fill_block(const ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                const ZOVAbrick& brick, PaddedBlock* block) {
    std::memset(block->filled, 0, sizeof(block->filled));
    for (uint32_t z = 0; z < 8; z++)
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++)
                block->filled[PaddedBlock::at(x + 1, y + 1, z + 1)] =
                    is_filled(brick.voxels[x | y << 3 | z << 6]);
    // Each face neighbour contributes its layer that touches this brick.
    struct Face {
        int dx, dy, dz;
    };
    static constexpr Face kFaces[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                       {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    for (const Face& f : kFaces) {
        const ZOVAbrick* n =
            brick_at(frame, int64_t{bx} + f.dx, int64_t{by} + f.dy, int64_t{bz} + f.dz);
        if (n == nullptr)
            continue;
        for (uint32_t a = 0; a < 8; a++)
            for (uint32_t b = 0; b < 8; b++) {
                // (a, b) runs over the face; the layer index picks the touching side.
                uint32_t x = a, y = b, z = 0, px = a + 1, py = b + 1, pz = 0;
                if (f.dx != 0) {
                    x = f.dx < 0 ? 7 : 0, y = a, z = b;
                    px = f.dx < 0 ? 0 : 9, py = a + 1, pz = b + 1;
                } else if (f.dy != 0) {
                    x = a, y = f.dy < 0 ? 7 : 0, z = b;
                    px = a + 1, py = f.dy < 0 ? 0 : 9, pz = b + 1;
                } else {
                    z = f.dz < 0 ? 7 : 0;
                    pz = f.dz < 0 ? 0 : 9;
                }
                block->filled[PaddedBlock::at(px, py, pz)] =
                    is_filled(n->voxels[x | y << 3 | z << 6]);
            }
    }
}

// Clears every filled voxel whose count k of filled face neighbours has bit k
// of `counts` set, and frees bricks left without a filled voxel.
void remove_by_neighbour_count(ZOVAframe* frame, uint32_t counts) {
    zova::for_each_cell(frame->width, frame->height, frame->depth,
                        [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                            const uint32_t slot = frame->map[cell];
                            if (slot == ZOVA_BRICK_IDX_EMPTY)
                                return;
                            ZOVAbrick& brick = frame->bricks[slot];
                            PaddedBlock block;
                            fill_block(frame, bx, by, bz, brick, &block);
                            uint32_t left = 0;
                            for (uint32_t z = 0; z < 8; z++)
                                for (uint32_t y = 0; y < 8; y++)
                                    for (uint32_t x = 0; x < 8; x++) {
                                        const uint32_t p = PaddedBlock::at(x + 1, y + 1, z + 1);
                                        if (!block.filled[p])
                                            continue;
                                        if (counts >> block.neighbours(x, y, z) & 1u) {
                                            brick.voxels[x | y << 3 | z << 6] = 0;
                                            block.filled[p] = 0;
                                        } else {
                                            left++;
                                        }
                                    }
                            // Freeing never grows the pool, so it cannot fail.
                            if (left == 0)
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
