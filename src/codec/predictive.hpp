// Predictive decoding once the motion vector is known, shared by the current
// decoder (vector bytes hold offset + 128) and decoders of older bricks that
// store their vectors differently.
#pragma once

#include <cstdint>

#include <zova/core.h>
#include <zova/frame.h>

#include "codec/brick_fill.hpp"
#include "codec/source_region.hpp"

namespace zova {

// Decodes the rest of a predictive brick: gathers the source region of
// `prevFrame` at (bx, by, bz) + offsets into `out`, then reads the geometry
// runs, centroid deltas and assignments from `in`. `out` must not be a brick
// of `prevFrame`.
ZOVAerror decode_predictive_with_offsets(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                         uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                                         MotionVector offsets);

// The same on the given level's builds of the gather and fill steps, which
// must be supported.
ZOVAerror decode_predictive_on(CpuLevel level, ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                               uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                               MotionVector offsets);

}  // namespace zova
