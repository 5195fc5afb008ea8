// Pieces shared by the fuzz targets and the corpus generator: the fixed
// previous frame of the predictive brick target, and the checks that a
// successfully decoded result must pass.
#pragma once

#include <zova/frame.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding like a crash: report it and abort.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace zova_fuzz {

// Input bytes that the predictive target spends on the brick position.
constexpr uint64_t kPositionBytes = 3;
// The position byte chooses 0 to 3 on each axis: the 2 x 2 x 2 reference
// frame plus one brick beyond it.
inline uint32_t position_from_byte(uint8_t b) {
    return b & 3u;
}

// The previous frame of the predictive target, shaped like a decoded frame:
// 2 x 2 x 2 bricks, one of them empty, filled voxels (alpha 255) with a
// colour gradient and a few black ones, and empty voxels that keep colour
// bits, as voxels flipped to empty by a predictive brick do.
inline ZOVAerror make_reference_frame(ZOVAframe* frame) {
    if (const ZOVAerror status = zova_frame_create(frame, 2, 2, 2))
        return status;
    for (uint32_t z = 0; z < 16; z++)
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 16; x++) {
                if (x >= 8 && y >= 8 && z >= 8)
                    continue;  // brick (1, 1, 1) stays empty
                const int dx = static_cast<int>(x) - 7, dy = static_cast<int>(y) - 7,
                          dz = static_cast<int>(z) - 7;
                const bool filled =
                    dx * dx + dy * dy + dz * dz < 40 || (x + 2 * y + 3 * z) % 7 == 0;
                uint32_t voxel = (x * 16) << 24 | (y * 16) << 16 | (z * 16 + 1) << 8;
                if (filled)
                    voxel = (x + y + z) % 11 == 0 ? 0xFFu : voxel | 0xFFu;
                // An empty voxel lands only in a brick that already holds a slot.
                if (const ZOVAerror status = zova_frame_set_voxel(frame, x, y, z, voxel))
                    return status;
            }
    return ZOVA_SUCCESS;
}

// A decoded frame's map must name each of its first numBricks slots exactly
// once, in map order, and nothing else.
inline void check_decoded_map(const ZOVAframe& frame, uint32_t numBricks) {
    FUZZ_CHECK(frame.bricksCap >= numBricks && frame.bricksCap >= 1);
    const uint64_t cells = uint64_t{frame.width} * frame.height * frame.depth;
    uint32_t next = 0;
    for (uint64_t i = 0; i < cells; i++) {
        if (frame.map[i] == ZOVA_BRICK_IDX_EMPTY)
            continue;
        FUZZ_CHECK(frame.map[i] == next);
        next++;
    }
    FUZZ_CHECK(next == numBricks);
}

// Every voxel a brick decoder writes as filled carries alpha 255.
inline void check_filled_alpha(const ZOVAbrick& brick) {
    for (uint32_t v : brick.voxels)
        FUZZ_CHECK((v & ZOVA_VOXEL_ALPHA_MASK) == 0 || (v & ZOVA_VOXEL_ALPHA_MASK) == 0xFF);
}

}  // namespace zova_fuzz
