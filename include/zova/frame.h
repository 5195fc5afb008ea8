/* ZOVA voxel frames: the packed voxel, the 8x8x8 brick, the sparse frame,
 * and the single-frame file.
 *
 * Apart from create, clone, save and load, these functions trust their
 * pointers and check no coordinate: voxel coordinates must lie below 8 x
 * width, 8 x height and 8 x depth, brick coordinates below width, height and
 * depth, brick-local ones below 8. A frame has no lock: any number of
 * threads may read one, but a writer must have it to itself. */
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
 * through their voxel 0. Slot indices follow the order of first writes, not
 * the map's. A record is zero (unusable) until a create, clone or load makes
 * it live; the frame then owns `map` and `bricks` until zova_frame_destroy. */
typedef struct ZOVAframe {
    uint32_t width; /* bricks: the frame is 8 x width voxels wide */
    uint32_t height;
    uint32_t depth;
    uint32_t* map;           /* width x height x depth cells */
    uint32_t firstFreeBrick; /* head of the free slots, ZOVA_BRICK_IDX_EMPTY for none */
    uint32_t bricksCap;      /* slots in bricks */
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

/* Makes `frame` a live frame of width x height x depth bricks, every cell
 * empty, with as many free slots as cells but at most 256; the pool doubles
 * when it runs out. `frame` is overwritten, so it must not hold a live frame;
 * the caller destroys it with zova_frame_destroy. Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS for a map of 2^32 cells or more and
 * ZOVA_ERROR_OUT_OF_MEMORY; the record is then zero and needs no destroy. */
ZOVA_API ZOVAerror zova_frame_create(ZOVAframe* frame, uint32_t width, uint32_t height,
                                     uint32_t depth);
/* As zova_frame_create with max(numBricks, 1) slots. With `initBricks` set
 * every cell is empty and every slot free. With 0 the map is left unset and
 * no slot is free, for loaders that know their bricks: the caller writes
 * every cell (a slot below numBricks, each in one cell at most, or
 * ZOVA_BRICK_IDX_EMPTY) and the voxels of the slots it uses. */
ZOVA_API ZOVAerror zova_frame_create_preallocated(ZOVAframe* frame, uint32_t width, uint32_t height,
                                                  uint32_t depth, uint32_t numBricks,
                                                  uint8_t initBricks);
/* Frees the map and the pool and zeroes the record, so that a second destroy
 * (or one of a zero record) does nothing. */
ZOVA_API void zova_frame_destroy(ZOVAframe* frame);
/* Makes `dst` an independent copy of `src`: the same dimensions, map, pool
 * size, slots (free ones too) and free list. `dst` is overwritten (it must
 * not hold a live frame) and is the caller's to destroy. Fails with
 * ZOVA_ERROR_OUT_OF_MEMORY, logging nothing, and leaves `dst` zero. */
ZOVA_API ZOVAerror zova_frame_clone(const ZOVAframe* src, ZOVAframe* dst);

/* Stores in `*out` the packed voxel at (x, y, z), 0 in an empty cell. */
ZOVA_API void zova_frame_get_voxel(const ZOVAframe* frame, uint64_t x, uint64_t y, uint64_t z,
                                   uint32_t* out);
/* Stores the packed `voxel` at (x, y, z), all 32 bits, colour included when
 * alpha is 0. A filled voxel in an empty cell takes a free slot, cleared,
 * doubling the pool when none is free; emptying the last filled voxel of a
 * brick frees its slot; an empty voxel in an empty cell changes nothing. A
 * pool that cannot grow fails with ZOVA_ERROR_OUT_OF_MEMORY, the frame
 * unchanged. */
ZOVA_API ZOVAerror zova_frame_set_voxel(ZOVAframe* frame, uint64_t x, uint64_t y, uint64_t z,
                                        uint32_t voxel);
/* The brick of cell (bx, by, bz), or null for an empty cell. The pointer is
 * borrowed: it stays valid until a call that may grow the pool
 * (zova_frame_set_voxel, zova_frame_set_brick, zova_frame_add) or destroys
 * the frame. Writes through it skip the bookkeeping: a brick emptied that
 * way keeps its slot. */
ZOVA_API ZOVAbrick* zova_frame_get_brick(const ZOVAframe* frame, uint32_t bx, uint32_t by,
                                         uint32_t bz);
/* Copies the 2048 bytes of `brick` into cell (bx, by, bz), taking a slot
 * when the cell is empty; the brick is stored as given, even with no filled
 * voxel. A null `brick` empties the cell and frees its slot. A pool that
 * cannot grow fails with ZOVA_ERROR_OUT_OF_MEMORY, the frame unchanged. */
ZOVA_API ZOVAerror zova_frame_set_brick(ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                                        const ZOVAbrick* brick);
/* The cells that hold a slot (free slots are not counted), and the filled
 * voxels over all of them. */
ZOVA_API uint32_t zova_frame_get_num_bricks(const ZOVAframe* frame);
ZOVA_API uint64_t zova_frame_get_num_voxels(const ZOVAframe* frame);

/* Inside one brick, at brick-local coordinates: get and set a packed voxel
 * (no bookkeeping), clear all 512 voxels to 0, count the filled voxels. */
ZOVA_API uint32_t zova_brick_get_voxel(const ZOVAbrick* brick, uint32_t x, uint32_t y, uint32_t z);
ZOVA_API void zova_brick_set_voxel(ZOVAbrick* brick, uint32_t x, uint32_t y, uint32_t z,
                                   uint32_t voxel);
ZOVA_API void zova_brick_clear(ZOVAbrick* brick);
ZOVA_API uint32_t zova_brick_get_num_voxels(const ZOVAbrick* brick);

/* Single-frame file: lossless bricks behind a bitmap, range coded.
 *
 * zova_frame_save writes the frame (only read) to `path`, created or
 * replaced: a 16-byte header (width, height, depth in bricks, brick count),
 * then the payload, coded on 8 worker threads. Only occupancy and red, green
 * and blue are kept: a loaded voxel has alpha 255, or is 0. Coding comes
 * first and its failures (ZOVA_ERROR_OUT_OF_MEMORY, or ZOVA_ERROR_THREADING
 * when its threads cannot start) touch no file; then it fails with
 * ZOVA_ERROR_FILE_OPEN when the file cannot be created,
 * ZOVA_ERROR_FILE_WRITE when a write fails (the file is left as far as it
 * got) and ZOVA_ERROR_FILE_CLOSE when closing it fails.
 *
 * zova_frame_load reads such a file into `frame`, which is overwritten (it
 * must not hold a live frame) and is the caller's to destroy; its bricks
 * fill slots 0 onward in map order and no slot is free. Fails with
 * ZOVA_ERROR_FILE_OPEN, ZOVA_ERROR_FILE_READ when the file cannot be read or
 * its payload ends before its bitmap, sizes or bricks do,
 * ZOVA_ERROR_INVALID_INPUT for a file shorter than its header, a map of 2^32
 * cells or more, a brick count that the bitmap does not match or a damaged
 * stream or brick, ZOVA_ERROR_OUT_OF_MEMORY or ZOVA_ERROR_THREADING. After
 * any failure `frame` is zero. */
ZOVA_API ZOVAerror zova_frame_save(const ZOVAframe* frame, const char* path);
ZOVA_API ZOVAerror zova_frame_load(const char* path, ZOVAframe* frame);

/* ---- editing ------------------------------------------------------------ */

/* Pastes every filled voxel of src into dst at its position plus the voxel
 * offset (voxels landing outside dst are dropped), overwriting whole words;
 * empty source voxels change nothing. `src` is only read; when it shares its
 * map or bricks with `dst` (the same frame twice) it is cloned first, with a
 * warning logged. Fails with ZOVA_ERROR_OUT_OF_MEMORY when that clone fails
 * (nothing changed) or the pool of `dst` cannot grow (what was pasted by then
 * stays). */
ZOVA_API ZOVAerror zova_frame_add(ZOVAframe* dst, const ZOVAframe* src, int64_t offX, int64_t offY,
                                  int64_t offZ);
/* Clears every voxel of dst under a filled voxel of src placed at the offset,
 * freeing every brick left without a filled voxel. Aliasing is handled as in
 * zova_frame_add; only its clone can fail (ZOVA_ERROR_OUT_OF_MEMORY), before
 * anything changes. */
ZOVA_API ZOVAerror zova_frame_subtract(ZOVAframe* dst, const ZOVAframe* src, int64_t offX,
                                       int64_t offY, int64_t offZ);
/* Clears every voxel outside the inclusive box (any i64 bounds) and frees
 * every brick left without a filled voxel, also one that held none before.
 * Always returns ZOVA_SUCCESS. */
ZOVA_API ZOVAerror zova_frame_clip(ZOVAframe* frame, const ZOVAboundingBox* bounds);
/* Remove filled voxels with no filled face neighbour (occluded) or with six
 * (orphaned), walking in map order; removals count at once for later voxels.
 * Despite the names, occluded removes isolated voxels and orphaned enclosed
 * ones. Neighbours outside the frame count as empty; bricks left without a
 * filled voxel are freed. */
ZOVA_API void zova_frame_remove_occluded(ZOVAframe* frame);
ZOVA_API void zova_frame_remove_orphaned(ZOVAframe* frame);

/* Resamples src to width x height x depth bricks into out (which must not hold
 * a live frame), one axis at a time with a 4-tap Lanczos filter; an output
 * voxel is filled when the weight of its filled taps exceeds alphaCutoff.
 * A filled output voxel takes the weighted mean colour of its filled taps and
 * alpha 255. `src` is only read; each pass runs on 8 worker threads. On
 * success `out` is a new frame that the caller destroys; on failure it is
 * untouched. Fails with ZOVA_ERROR_INVALID_ARGUMENTS for a negative
 * dimension or a map of 2^32 cells or more, ZOVA_ERROR_OUT_OF_MEMORY, or
 * ZOVA_ERROR_THREADING when the threads or their mutex cannot be made. */
ZOVA_API ZOVAerror zova_frame_resampled(const ZOVAframe* src, int32_t width, int32_t height,
                                        int32_t depth, ZOVAframe* out, float alphaCutoff);

#ifdef __cplusplus
}
#endif

#endif
