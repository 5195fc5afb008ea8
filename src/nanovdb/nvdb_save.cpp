// zova_nvdb_save: a frame as one Blosc-compressed Vec3f grid, through
// NanoVDB's builder and writer.
#include <zova/nanovdb.h>

#include <exception>
#include <fstream>
#include <limits>
#include <new>

#include <nanovdb/util/GridBuilder.h>
#include <nanovdb/util/IO.h>

#include "core/log.hpp"
#include "frame/map_walk.hpp"
#include "nanovdb/nvdb_colour.hpp"
#include "nanovdb/nvdb_messages.hpp"

namespace {

using Handle = nanovdb::GridHandle<nanovdb::HostBuffer>;

// The last brick whose voxels all have a 32-bit signed grid coordinate.
constexpr uint64_t kMaxGridBrick = (uint64_t{std::numeric_limits<int32_t>::max()} - 7) / 8;

// Builds the grid of the frame's filled voxels (alpha not 0: an empty voxel
// may keep colour bits and must not come out solid).
ZOVAerror build_grid(const ZOVAframe& frame, Handle* handle) {
    // The background is 0, so a voxel that is never set stays inactive and reads as black.
    nanovdb::GridBuilder<nanovdb::Vec3f> builder(nanovdb::Vec3f(0.0f));
    auto accessor = builder.getAccessor();
    // The cell callback returns nothing, so this flag carries the failure out of the walk. Once it
    // is set the remaining cells are skipped, and it is tested after the walk, before a handle is
    // made.
    bool outOfRange = false;
    zova::for_each_cell(frame.width, frame.height, frame.depth,
                        [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                            const uint32_t slot = frame.map[cell];
                            if (slot == ZOVA_BRICK_IDX_EMPTY || outOfRange)
                                return;
                            const ZOVAbrick& brick = frame.bricks[slot];
                            // This comes before the range test, so a brick that counts no voxels
                            // cannot fail the save, however far out it lies.
                            if (zova_brick_get_num_voxels(&brick) == 0)
                                return;
                            // The limit works out at (2147483647 - 7) / 8 = 268435455. That brick
                            // starts at 2147483640 and its last voxel sits at 2147483647, the
                            // largest int32_t; the next brick would start at 2147483648. Testing
                            // first keeps the products and casts below in range.
                            if (bx > kMaxGridBrick || by > kMaxGridBrick || bz > kMaxGridBrick) {
                                outOfRange = true;
                                return;
                            }
                            const nanovdb::Coord origin(static_cast<int32_t>(bx * 8),
                                                        static_cast<int32_t>(by * 8),
                                                        static_cast<int32_t>(bz * 8));
                            for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++) {
                                const uint32_t v = brick.voxels[i];
                                if ((v & ZOVA_VOXEL_ALPHA_MASK) == 0)
                                    continue;
                                // The index runs x fastest, then y, then z: i = x + 8y + 64z. For
                                // i = 209 this gives x = 209 & 7 = 1, y = 26 & 7 = 2 and z = 209
                                // >> 6 = 3.
                                const nanovdb::Coord local(static_cast<int32_t>(i & 7),
                                                           static_cast<int32_t>((i >> 3) & 7),
                                                           static_cast<int32_t>(i >> 6));
                                // Setting a value also makes the voxel active, so a filled black
                                // voxel stays distinct from the background although both hold 0.
                                accessor.setValue(origin + local, zova::nvdb::value_from_voxel(v));
                            }
                        });
    if (outOfRange)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                          "frame voxel lies beyond the 32-bit coordinates of nvdb grids");
    *handle = builder.getHandle(1.0, nanovdb::Vec3d(0.0), "ZOVAvolume");
    return ZOVA_SUCCESS;
}

// Writes the handle, Blosc-compressed, over `path`. The stream is closed
// here so that a failing final flush (a full disk) is a failure too.
ZOVAerror write_grid(const Handle& handle, const char* path) {
    try {
        // Opening with trunc empties an existing file at once, so a write that fails later does
        // not leave the old contents behind.
        std::ofstream os(path, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!os.is_open())
            return zova::fail(ZOVA_ERROR_FILE_WRITE, zova::nvdb::kWriteFailed);
        nanovdb::io::writeGrid(os, handle, nanovdb::io::Codec::BLOSC);
        os.close();
        // The stream records errors in its state instead of throwing, and close() does not clear
        // them, so this test also sees a write that failed earlier.
        if (os.fail())
            return zova::fail(ZOVA_ERROR_FILE_WRITE, zova::nvdb::kWriteFailed);
    } catch (const std::exception&) {
        return zova::fail(ZOVA_ERROR_FILE_WRITE, zova::nvdb::kWriteFailed);
    }
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

ZOVAerror zova_nvdb_save(const ZOVAframe* frame, const char* path) {
    if (frame == nullptr || path == nullptr)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "nvdb save needs a frame and a path");
    Handle handle;
    try {
        ZOVA_TRY(build_grid(*frame, &handle));
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it has to be caught first to keep its own
        // error code.
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate nvdb grid");
    } catch (const std::exception&) {
        return zova::fail(ZOVA_ERROR_RUNTIME, "failed to build nvdb grid");
    }
    // The output is opened only once the grid is complete, so a failed build leaves any file at
    // the path untouched.
    return write_grid(handle, path);
}

}  // extern "C"
