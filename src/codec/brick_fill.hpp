// The per-voxel steps that fill in a decoded brick once its bytes are read:
// flipping predicted occupancy, adding predicted colour residuals, expanding
// an intra palette; and the encoder's counterpart of the residual step, the
// residuals themselves. They run for every filled voxel of every brick, so each
// has a plain build that every processor runs and one for the avx512 level
// (the avx2 level takes the plain one); the tests prove the fast one against
// the plain one. Each takes the level whose build it runs, which must be
// supported; callers pass cpu_level().
#pragma once

#include <cstdint>

#include "codec/occupancy_mask.hpp"
#include "core/cpu_level.hpp"

namespace zova {

// Toggles the alpha byte of every voxel in `flips` and sets its bit in
// `filled` from the alpha it then has. Returns the number of filled voxels.
uint32_t flip_alphas(CpuLevel level, uint32_t* voxels, BrickMask* filled, const BrickMask& flips);

// Replaces the k-th filled voxel (linear order) by its reference plus the
// colour delta of centroid assignments[k], clamped per channel. Centroid c is
// the 4 bytes at centroids + 4c: red, green and blue magnitudes, then sign
// bits (bit 0 red, 1 green, 2 blue: set for a negative delta). The reference
// is the voxel itself when it has colour bits; a voxel that is at most the
// alpha mask (newly filled, or a black source voxel) takes
// list[min(k, listLength - 1)], or 0 when the list is empty. Every
// assignment must be below `numCentroids`.
void add_residuals(CpuLevel level, uint32_t* voxels, const BrickMask& filled, const uint32_t* list,
                   uint32_t listLength, const uint8_t* centroids, uint32_t numCentroids,
                   const uint8_t* assignments);

// The colour residuals the encoder quantises: for the k-th filled voxel
// (linear order) of `voxels`, its red, green and blue minus those of its
// reference, each difference d as d / 255 in f32, to residuals[3k] to
// residuals[3k + 2]. The reference is chosen from `prediction` and `list`
// as add_residuals chooses it from the voxels it is given.
void colour_residuals(CpuLevel level, const uint32_t* voxels, const BrickMask& filled,
                      const uint32_t* prediction, const uint32_t* list, uint32_t listLength,
                      float* residuals);

// Writes palette[assignments[k]] to the k-th filled voxel; other voxels are
// left as they are. Every assignment must be below `numColours`.
void expand_palette(CpuLevel level, uint32_t* voxels, const BrickMask& filled,
                    const uint32_t* palette, uint32_t numColours, const uint8_t* assignments);

#if defined(__x86_64__)
uint32_t flip_alphas_avx512(uint32_t* voxels, BrickMask* filled, const BrickMask& flips);
void add_residuals_avx512(uint32_t* voxels, const BrickMask& filled, const uint32_t* list,
                          uint32_t listLength, const uint8_t* centroids, uint32_t numCentroids,
                          const uint8_t* assignments);
void colour_residuals_avx512(const uint32_t* voxels, const BrickMask& filled,
                             const uint32_t* prediction, const uint32_t* list, uint32_t listLength,
                             float* residuals);
void expand_palette_avx512(uint32_t* voxels, const BrickMask& filled, const uint32_t* palette,
                           uint32_t numColours, const uint8_t* assignments);
#endif

}  // namespace zova
