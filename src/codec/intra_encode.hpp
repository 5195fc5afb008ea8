// Intra brick encoding for the video encoder, which also wants the brick as
// a decoder will see it.
#pragma once

#include <cstdint>

#include <zova/core.h>
#include <zova/frame.h>

#include "codec/brick_reconstruction.hpp"

namespace zova {

// zova_brick_encode_intra; when `recon` is not null it also receives the
// decoded brick, built from the palette without reading the bytes back. The
// bytes written are the same either way.
ZOVAerror encode_intra(const ZOVAbrick* brick, ZOVAbufferWriter* out, uint8_t vqMaxCentroids,
                       float vqRangeCutoff, BrickReconstruction* recon);

}  // namespace zova
