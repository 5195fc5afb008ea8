/*
 * Keeps a sparse voxel grid as a map with one cell per 8x8x8 brick, holding either a slot index
 * into a pool of bricks or the empty marker. Unused slots form a free list that starts at
 * firstFreeBrick and runs through voxels[0] of each free brick. Filling an empty cell takes a
 * slot, doubling the pool when the list has run out; clearing the last filled voxel through the
 * frame gives the slot back. The dimensions and bricksCap also size the two blocks when they are
 * released, so they must keep matching them.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zova/frame.h>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "frame/brick_memory.hpp"
#include "frame/map_walk.hpp"

namespace {

// The frame's dimensions count bricks, not voxels. In a frame 4 wide and 3 high, voxel (17, 9, 8)
// is in brick (2, 1, 1), so cell 2 + 4 * (1 + 3 * 1) = 18. Coordinates must lie inside the frame.
uint32_t cell_of(const ZOVAframe* frame, uint64_t x, uint64_t y, uint64_t z) {
    const auto bx = static_cast<uint32_t>(x / ZOVA_BRICK_SIZE);
    const auto by = static_cast<uint32_t>(y / ZOVA_BRICK_SIZE);
    const auto bz = static_cast<uint32_t>(z / ZOVA_BRICK_SIZE);
    return bx + frame->width * (by + frame->height * bz);
}

// Three bits per axis, x lowest: voxel (17, 9, 8) is (1, 1, 0) within its brick, so index 1 + 8 =
// 9.
uint32_t voxel_index(uint64_t x, uint64_t y, uint64_t z) {
    return static_cast<uint32_t>((x % 8) | (y % 8) << 3 | (z % 8) << 6);
}

// Links slots [first, end) into an ascending free list ending the list.
void link_free_slots(ZOVAframe* frame, uint32_t first, uint32_t end) {
    // Slots 4 to 8 become 4, 5, 6, 7, end. Both the first voxel of each slot and the old list head
    // are overwritten, so the slots must be unused and the old list empty.
    for (uint32_t i = first; i < end; i++)
        frame->bricks[i].voxels[0] = i + 1 < end ? i + 1 : ZOVA_BRICK_IDX_EMPTY;
    frame->firstFreeBrick = first < end ? first : ZOVA_BRICK_IDX_EMPTY;
}

// Pops a slot off the free list, doubling the pool when the list is empty.
ZOVAerror take_slot(ZOVAframe* frame, uint32_t* slot) {
    if (frame->firstFreeBrick == ZOVA_BRICK_IDX_EMPTY) {
        const uint32_t oldCap = frame->bricksCap;
        // Slot indices must stay below the empty marker.
        if (oldCap > ZOVA_BRICK_IDX_EMPTY / 2)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to reallocate bricks");
        ZOVAbrick* grown = zova::reallocate_bricks(frame->bricks, oldCap, uint64_t{2} * oldCap);
        if (grown == nullptr)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to reallocate bricks");
        // The frame changes only once the larger block exists, so a failed growth leaves it as it
        // was. The block may have moved, which makes earlier brick pointers stale.
        frame->bricks = grown;
        frame->bricksCap = 2 * oldCap;
        link_free_slots(frame, oldCap, frame->bricksCap);
    }
    *slot = frame->firstFreeBrick;
    // The slot keeps its link and whatever voxels it last held, so the caller has to clear or
    // overwrite it.
    frame->firstFreeBrick = frame->bricks[*slot].voxels[0];
    return ZOVA_SUCCESS;
}

// The map block of a frame; never empty, so that zero-sized maps still own a block.
uint32_t* allocate_map(uint64_t cells) {
    if (cells >= zova::kMaxCells)
        return nullptr;
    return zova::allocate_map_cells(cells);
}

// The cell must hold a brick, whose first voxel is lost to the link. The slot goes to the head of
// the list and is the next one reused; the pool never shrinks.
void release_slot(ZOVAframe* frame, uint32_t cell) {
    const uint32_t slot = frame->map[cell];
    frame->bricks[slot].voxels[0] = frame->firstFreeBrick;
    frame->firstFreeBrick = slot;
    frame->map[cell] = ZOVA_BRICK_IDX_EMPTY;
}

}  // namespace

extern "C" {

ZOVAerror zova_frame_create(ZOVAframe* frame, uint32_t width, uint32_t height, uint32_t depth) {
    ZOVA_REQUIRE(frame);
    const uint64_t cells = zova::cell_count(width, height, depth);
    return zova_frame_create_preallocated(frame, width, height, depth,
                                          static_cast<uint32_t>(std::min<uint64_t>(cells, 256)), 1);
}

ZOVAerror zova_frame_create_preallocated(ZOVAframe* frame, uint32_t width, uint32_t height,
                                         uint32_t depth, uint32_t numBricks, uint8_t initBricks) {
    ZOVA_REQUIRE(frame);
    // Zeroed before the other checks, so that a failed creation leaves null blocks, which
    // zova_frame_destroy accepts. A frame that still owns blocks would leak them here.
    std::memset(frame, 0, sizeof(*frame));
    const uint64_t cells = zova::cell_count(width, height, depth);
    if (cells >= zova::kMaxCells)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                          "frame has 2^32 or more brick cells, too large for 32-bit indexing");
    // At least one slot, because growth works by doubling and 0 would stay 0.
    const uint32_t slots = std::max<uint32_t>(numBricks, 1);

    auto* map = allocate_map(cells);
    if (map == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate frame map");
    ZOVAbrick* bricks = zova::allocate_bricks(slots);
    if (bricks == nullptr) {
        zova::free_map_cells(map, cells);
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate frame brick array");
    }
    frame->width = width;
    frame->height = height;
    frame->depth = depth;
    frame->map = map;
    frame->bricks = bricks;
    frame->bricksCap = slots;
    if (initBricks) {
        std::fill(map, map + cells, ZOVA_BRICK_IDX_EMPTY);
        link_free_slots(frame, 0, slots);
    } else {
        // The caller has to fill the map before anything reads it. With no free list every slot
        // counts as taken, so filling an empty cell later grows the pool even if some slots are
        // unused.
        frame->firstFreeBrick = ZOVA_BRICK_IDX_EMPTY;
    }
    return ZOVA_SUCCESS;
}

void zova_frame_destroy(ZOVAframe* frame) {
    zova::free_map_cells(frame->map, zova::frame_cells(*frame));
    zova::free_bricks(frame->bricks, frame->bricksCap);
    std::memset(frame, 0, sizeof(*frame));
}

ZOVAerror zova_frame_clone(const ZOVAframe* src, ZOVAframe* dst) {
    ZOVA_REQUIRE(src);
    ZOVA_REQUIRE(dst);
    std::memset(dst, 0, sizeof(*dst));
    const uint64_t cells = zova::cell_count(src->width, src->height, src->depth);
    const uint64_t brickBytes = uint64_t{src->bricksCap} * sizeof(ZOVAbrick);
    auto* map = allocate_map(cells);
    // The whole pool is cloned, free slots included, because the free list lives inside them.
    ZOVAbrick* bricks = zova::allocate_bricks(src->bricksCap);
    if (map == nullptr || bricks == nullptr) {
        zova::free_map_cells(map, cells);
        zova::free_bricks(bricks, src->bricksCap);
        return ZOVA_ERROR_OUT_OF_MEMORY;
    }
    if (cells != 0)
        std::memcpy(map, src->map, cells * sizeof(uint32_t));
    if (brickBytes != 0)
        std::memcpy(bricks, src->bricks, brickBytes);
    *dst = *src;
    // The struct copy brought over the source's pointers; left in place, both frames would own the
    // same blocks.
    dst->map = map;
    dst->bricks = bricks;
    return ZOVA_SUCCESS;
}

void zova_frame_get_voxel(const ZOVAframe* frame, uint64_t x, uint64_t y, uint64_t z,
                          uint32_t* out) {
    const uint32_t slot = frame->map[cell_of(frame, x, y, z)];
    *out = slot != ZOVA_BRICK_IDX_EMPTY && frame->bricks != nullptr
               ? frame->bricks[slot].voxels[voxel_index(x, y, z)]
               : 0;
}

ZOVAerror zova_frame_set_voxel(ZOVAframe* frame, uint64_t x, uint64_t y, uint64_t z,
                               uint32_t voxel) {
    const uint32_t cell = cell_of(frame, x, y, z);
    const uint32_t slot = frame->map[cell];
    const bool filled = (voxel & ZOVA_VOXEL_ALPHA_MASK) != 0;
    if (slot != ZOVA_BRICK_IDX_EMPTY) {
        ZOVAbrick* brick = &frame->bricks[slot];
        brick->voxels[voxel_index(x, y, z)] = voxel;
        // Only clearing a voxel can empty a brick, so filled writes skip the scan of its voxels.
        if (!filled && zova_brick_get_num_voxels(brick) == 0)
            release_slot(frame, cell);
        return ZOVA_SUCCESS;
    }
    if (!filled)
        return ZOVA_SUCCESS;  // an empty voxel in an empty cell never allocates
    uint32_t fresh;
    ZOVA_TRY(take_slot(frame, &fresh));
    // Without this the old link and voxels of the slot would show up in the frame.
    zova_brick_clear(&frame->bricks[fresh]);
    frame->map[cell] = fresh;
    frame->bricks[fresh].voxels[voxel_index(x, y, z)] = voxel;
    return ZOVA_SUCCESS;
}

// The pointer goes stale when the pool grows or the brick is released.
ZOVAbrick* zova_frame_get_brick(const ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz) {
    const uint32_t slot = frame->map[bx + frame->width * (by + frame->height * bz)];
    return slot == ZOVA_BRICK_IDX_EMPTY ? nullptr : &frame->bricks[slot];
}

// A null brick empties the cell. A brick without filled voxels is still stored and keeps its slot,
// unlike one emptied through zova_frame_set_voxel.
ZOVAerror zova_frame_set_brick(ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                               const ZOVAbrick* brick) {
    const uint32_t cell = bx + frame->width * (by + frame->height * bz);
    if (frame->map[cell] == ZOVA_BRICK_IDX_EMPTY) {
        if (brick == nullptr)
            return ZOVA_SUCCESS;
        uint32_t fresh;
        ZOVA_TRY(take_slot(frame, &fresh));
        frame->map[cell] = fresh;
    }
    if (brick != nullptr)
        std::memcpy(&frame->bricks[frame->map[cell]], brick, sizeof(ZOVAbrick));
    else
        release_slot(frame, cell);
    return ZOVA_SUCCESS;
}

uint32_t zova_frame_get_num_bricks(const ZOVAframe* frame) {
    uint32_t count = 0;
    zova::for_each_cell(frame->width, frame->height, frame->depth,
                        [&](uint32_t, uint32_t, uint32_t, uint32_t cell) {
                            count += frame->map[cell] != ZOVA_BRICK_IDX_EMPTY;
                        });
    return count;
}

// Adds up in 64 bits, as the voxels of up to 2^32 cells can exceed 32.
uint64_t zova_frame_get_num_voxels(const ZOVAframe* frame) {
    uint64_t count = 0;
    zova::for_each_cell(frame->width, frame->height, frame->depth,
                        [&](uint32_t, uint32_t, uint32_t, uint32_t cell) {
                            const uint32_t slot = frame->map[cell];
                            if (slot != ZOVA_BRICK_IDX_EMPTY)
                                count += zova_brick_get_num_voxels(&frame->bricks[slot]);
                        });
    return count;
}

uint32_t zova_brick_get_voxel(const ZOVAbrick* brick, uint32_t x, uint32_t y, uint32_t z) {
    return brick->voxels[x | y << 3 | z << 6];
}

// Coordinates must be 0 to 7, as larger ones spill into the next axis's bits. No slot is released
// here, even when the brick becomes empty.
void zova_brick_set_voxel(ZOVAbrick* brick, uint32_t x, uint32_t y, uint32_t z, uint32_t voxel) {
    brick->voxels[x | y << 3 | z << 6] = voxel;
}

void zova_brick_clear(ZOVAbrick* brick) {
    std::memset(brick, 0, sizeof(*brick));
}

uint32_t zova_brick_get_num_voxels(const ZOVAbrick* brick) {
    uint32_t count = 0;
    for (uint32_t v : brick->voxels)
        count += (v & ZOVA_VOXEL_ALPHA_MASK) != 0;
    return count;
}

}  // extern "C"
