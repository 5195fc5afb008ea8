// Predictive brick encoding for the video encoder, which keeps the occupancy
// of its last reconstruction so that the motion search need not recompute a
// source brick's mask for every brick that looks at it.
#pragma once

#include <cstdint>

#include <zova/core.h>
#include <zova/frame.h>

#include "codec/brick_reconstruction.hpp"
#include "codec/occupancy_mask.hpp"

namespace zova {

// zova_brick_encode_predictive with `prevMasks` (optional): the occupancy of
// every brick slot of prevFrame, indexed like prevFrame->bricks. The bytes
// written are the same with or without it. When `recon` is not null it also
// receives the decoded brick, built from what the encoder computed.
ZOVAerror encode_predictive(const ZOVAbrick* brick, uint32_t bx, uint32_t by, uint32_t bz,
                            ZOVAbufferWriter* out, const ZOVAframe* prevFrame,
                            const BrickMask* prevMasks, uint32_t motionVectors,
                            uint8_t vqMaxCentroids, float vqRangeCutoff, uint8_t* isIntra,
                            BrickReconstruction* recon);

}  // namespace zova
