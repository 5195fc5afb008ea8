/* ZOVA voxel frames: the packed voxel, the 8x8x8 brick, the sparse frame,
 * and the single-frame file. */
#ifndef ZOVA_FRAME_H
#define ZOVA_FRAME_H

#include <zova/core.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZOVA_BRICK_SIZE 8
#define ZOVA_BRICK_LEN 512
#define ZOVA_BRICK_IDX_EMPTY 0xFFFFFFFFu
#define ZOVA_VOXEL_ALPHA_MASK 0xFFu

/* Voxel (x, y, z) of a brick is voxels[x + 8 * y + 64 * z]. A packed voxel is
 * red << 24 | green << 16 | blue << 8 | alpha; filled when alpha != 0. */
typedef struct ZOVAbrick {
    uint32_t voxels[ZOVA_BRICK_LEN];
} ZOVAbrick;

/* A map of width x height x depth brick cells (x fastest), each holding a slot
 * index into `bricks` or ZOVA_BRICK_IDX_EMPTY. Free slots form a stack linked
 * through their voxel 0. */
typedef struct ZOVAframe {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t* map;
    uint32_t firstFreeBrick;
    uint32_t bricksCap;
    ZOVAbrick* bricks;
} ZOVAframe;

/* A box of voxels, every bound inclusive. Signed, so that boxes may lie
 * partly or wholly outside a frame or around a grid's origin. */
typedef struct ZOVAboundingBox {
    int64_t xMin;
    int64_t yMin;
    int64_t zMin;
    int64_t xMax;
    int64_t yMax;
    int64_t zMax;
} ZOVAboundingBox;

ZOVA_API ZOVAerror zova_frame_create(ZOVAframe* frame, uint32_t width, uint32_t height,
                                     uint32_t depth);
ZOVA_API ZOVAerror zova_frame_create_preallocated(ZOVAframe* frame, uint32_t width, uint32_t height,
                                                  uint32_t depth, uint32_t numBricks,
                                                  uint8_t initBricks);
ZOVA_API void zova_frame_destroy(ZOVAframe* frame);
ZOVA_API ZOVAerror zova_frame_clone(const ZOVAframe* src, ZOVAframe* dst);

ZOVA_API void zova_frame_get_voxel(const ZOVAframe* frame, uint64_t x, uint64_t y, uint64_t z,
                                   uint32_t* out);
ZOVA_API ZOVAerror zova_frame_set_voxel(ZOVAframe* frame, uint64_t x, uint64_t y, uint64_t z,
                                        uint32_t voxel);
ZOVA_API ZOVAbrick* zova_frame_get_brick(const ZOVAframe* frame, uint32_t bx, uint32_t by,
                                         uint32_t bz);
ZOVA_API ZOVAerror zova_frame_set_brick(ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                                        const ZOVAbrick* brick);
ZOVA_API uint32_t zova_frame_get_num_bricks(const ZOVAframe* frame);
ZOVA_API uint64_t zova_frame_get_num_voxels(const ZOVAframe* frame);

ZOVA_API uint32_t zova_brick_get_voxel(const ZOVAbrick* brick, uint32_t x, uint32_t y, uint32_t z);
ZOVA_API void zova_brick_set_voxel(ZOVAbrick* brick, uint32_t x, uint32_t y, uint32_t z,
                                   uint32_t voxel);
ZOVA_API void zova_brick_clear(ZOVAbrick* brick);
ZOVA_API uint32_t zova_brick_get_num_voxels(const ZOVAbrick* brick);

/* Single-frame file: lossless bricks behind a bitmap, range coded. */
ZOVA_API ZOVAerror zova_frame_save(const ZOVAframe* frame, const char* path);
ZOVA_API ZOVAerror zova_frame_load(const char* path, ZOVAframe* frame);

/* ---- editing ------------------------------------------------------------ */

/* Pastes every filled voxel of src into dst at its position plus the voxel
 * offset (voxels landing outside dst are dropped). */
ZOVA_API ZOVAerror zova_frame_add(ZOVAframe* dst, const ZOVAframe* src, int64_t offX, int64_t offY,
                                  int64_t offZ);
/* Clears every voxel of dst under a filled voxel of src placed at the offset. */
ZOVA_API ZOVAerror zova_frame_subtract(ZOVAframe* dst, const ZOVAframe* src, int64_t offX,
                                       int64_t offY, int64_t offZ);
/* Clears every voxel outside the inclusive box. */
ZOVA_API ZOVAerror zova_frame_clip(ZOVAframe* frame, const ZOVAboundingBox* bounds);
/* Remove filled voxels with no filled face neighbour (occluded) or with six
 * (orphaned), walking in map order; removals count at once for later voxels. */
ZOVA_API void zova_frame_remove_occluded(ZOVAframe* frame);
ZOVA_API void zova_frame_remove_orphaned(ZOVAframe* frame);

/* Resamples src to width x height x depth bricks into out (which must not hold
 * a live frame), one axis at a time with a 4-tap Lanczos filter; an output
 * voxel is filled when the weight of its filled taps exceeds alphaCutoff. */
ZOVA_API ZOVAerror zova_frame_resampled(const ZOVAframe* src, int32_t width, int32_t height,
                                        int32_t depth, ZOVAframe* out, float alphaCutoff);

#ifdef __cplusplus
}
#endif

#endif
