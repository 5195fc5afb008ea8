/* ZOVA NanoVDB interchange: frames from and to NanoVDB Vec3f colour grids.
 * A grid value (r, g, b) in 0.0 to 1.0 is a voxel's colour; a voxel exists
 * where the grid has an active value. Alpha is not carried. */
#ifndef ZOVA_NANOVDB_H
#define ZOVA_NANOVDB_H

#include <zova/frame.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A grid axis: 0 x, 1 y, 2 z. */
typedef uint32_t ZOVAaxis;

/* Reads the first grid of a NanoVDB file (uncompressed or Blosc) into a new
 * frame. The box is given in grid coordinates, per grid axis. The grid axis
 * `lrAxis` becomes the frame's x, `udAxis` its y and `fbAxis` its z: along
 * each frame axis, the extent and the lower bound both come from the grid
 * axis that becomes it, so the box's lower corner is frame voxel (0, 0, 0).
 * Each extent is cut down to whole bricks (an extent below 8 gives a frame
 * with a zero dimension). Every active grid voxel inside becomes a filled
 * voxel of alpha 255, each channel round(value x 255) clamped to 0..255 (NaN
 * gives 0).
 * Fails with ZOVA_ERROR_INVALID_ARGUMENTS (nothing read) for a box with a
 * maximum below its minimum, brick counts or a cell count that do not fit in
 * 32 bits, or axes that are not a permutation of 0, 1, 2; with
 * ZOVA_ERROR_FILE_OPEN for a file that cannot be read or decoded; with
 * ZOVA_ERROR_INVALID_INPUT when the first grid is not Vec3f. On failure no
 * frame is left to destroy. */
ZOVA_API ZOVAerror zova_nvdb_load(const char* path, ZOVAframe* frame, const ZOVAboundingBox* bounds,
                                  ZOVAaxis lrAxis, ZOVAaxis udAxis, ZOVAaxis fbAxis);

/* Writes the frame as one Blosc-compressed Vec3f grid named "ZOVAvolume"
 * (background 0, voxel size 1, origin 0): one active voxel, at its frame
 * coordinates, for each filled voxel (alpha not 0). Fails with
 * ZOVA_ERROR_FILE_WRITE when the file cannot be written (it may then be left
 * incomplete), and with ZOVA_ERROR_INVALID_ARGUMENTS for a filled voxel whose
 * coordinate does not fit a grid's 32-bit signed index. */
ZOVA_API ZOVAerror zova_nvdb_save(const ZOVAframe* frame, const char* path);

#ifdef __cplusplus
}
#endif

#endif
