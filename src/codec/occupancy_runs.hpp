// Run coding of a 512-bit brick mask: one byte per run, bit 7 the kind of the
// run (set or clear), bits 0-6 its length (1 to 127 when written). Intra and
// lossless occupancy and predictive geometry runs all use this form.
#pragma once

#include <cstdint>

#include <zova/core.h>

#include "codec/occupancy_mask.hpp"

namespace zova {

// The most run bytes a brick can need: one per voxel.
inline constexpr uint32_t kMaxRunBytes = 512;

// Writes the run bytes of `mask` to `out` and returns how many there are
// (5 to 512). Runs longer than 127 are cut into 127s and a remainder.
uint32_t build_runs(const BrickMask& mask, uint8_t* out);

// Reads run bytes until they cover 512 positions, setting the bits of the
// runs whose bit 7 is set. Zero-length runs of either kind are accepted.
// A run that would pass position 512 fails with the bitmap message
// (ZOVA_ERROR_INVALID_INPUT); input ending early gives the reader's status.
ZOVAerror read_runs(ZOVAbufferReader* in, BrickMask* set);

}  // namespace zova
