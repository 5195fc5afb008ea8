// What a decoder will make of a brick the encoder just wrote. The video
// encoder predicts the next frame from it; building it from the encoder's
// own prediction, palette and assignments spares decoding the bytes again
// (and gathering the source region a second time).
#pragma once

#include <zova/frame.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/occupancy_mask.hpp"

namespace zova {

struct BrickReconstruction {
    ZOVAbrick* brick;  // receives all 512 voxels, word for word as decoded
    BrickMask filled;  // set to the occupancy of `brick`
};

// Stores a reconstruction built elsewhere (on the stack). Streaming stores
// where the processor has them: the brick is read again only by the next
// frame's search, long after, so fetching its old lines into the cache just
// to overwrite them would only take memory bandwidth from the search.
inline void store_reconstruction(BrickReconstruction* recon, const uint32_t* voxels,
                                 const BrickMask& filled) {
    recon->filled = filled;
    uint32_t* out = recon->brick->voxels;
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(voxels + i)));
        // Ordered before whatever publishes the frame to other threads.
        _mm_sfence();
        return;
    }
#endif
    std::memcpy(out, voxels, ZOVA_BRICK_LEN * sizeof(uint32_t));
}

}  // namespace zova
