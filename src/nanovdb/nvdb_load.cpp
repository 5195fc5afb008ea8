// zova_nvdb_load: a box of the first grid of a NanoVDB file into a new frame.
#include "nanovdb/nvdb_load.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <vector>

#include <nanovdb/util/IO.h>

#include "core/log.hpp"
#include "core/resources.hpp"
#include "frame/map_walk.hpp"
#include "nanovdb/frame_fill.hpp"
#include "nanovdb/memory_stream.hpp"
#include "nanovdb/nvdb_active_walk.hpp"
#include "nanovdb/nvdb_colour.hpp"
#include "nanovdb/nvdb_file_check.hpp"
#include "nanovdb/nvdb_grid_check.hpp"
#include "nanovdb/nvdb_messages.hpp"

namespace zova::nvdb {

namespace {

// Writes the active values met by the walk into the frame, moving each grid
// axis to the frame axis the plan gives it.
class FrameWriter {
  public:
    FrameWriter(ZOVAframe* frame, const LoadPlan& plan) : frame_(frame), plan_(plan) {}

    bool voxel(const nanovdb::Coord& ijk, const nanovdb::Vec3f& value) {
        uint64_t f[3];
        for (int a = 0; a < 3; a++) {
            const uint32_t g = plan_.gridAxis[a];
            f[a] = static_cast<uint64_t>(ijk[g] - plan_.lo[g]);
        }
        status_ = zova_frame_set_voxel(frame_, f[0], f[1], f[2], voxel_from_value(value));
        return status_ == ZOVA_SUCCESS;
    }

    bool region(const GridBox& part, const nanovdb::Vec3f& value) {
        uint64_t lo[3], hi[3];
        for (int a = 0; a < 3; a++) {
            const uint32_t g = plan_.gridAxis[a];
            lo[a] = static_cast<uint64_t>(part.lo[g] - plan_.lo[g]);
            hi[a] = static_cast<uint64_t>(part.hi[g] - plan_.lo[g]);
        }
        status_ = fill_frame_box(frame_, lo, hi, voxel_from_value(value));
        return status_ == ZOVA_SUCCESS;
    }

    ZOVAerror status() const { return status_; }

  private:
    ZOVAframe* frame_;
    const LoadPlan& plan_;
    ZOVAerror status_ = ZOVA_SUCCESS;
};

// Grid 0 of the file through NanoVDB's reader, into *handle. Every exception
// of the reader (and any allocation failure) is a file that cannot be read.
ZOVAerror read_first_grid(const uint8_t* data, size_t size, nanovdb::GridHandle<>* handle) {
    if (!first_grid_layout_ok(data, size))
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    try {
        MemoryStream stream(data, size);
        *handle = nanovdb::io::readGrid(stream, 0);
    } catch (const std::exception&) {
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    }
    return ZOVA_SUCCESS;
}

// The plan's box cut to the grid's 32-bit coordinates; false when nothing is left.
bool grid_coordinates(const LoadPlan& plan, GridBox* box) {
    for (int a = 0; a < 3; a++) {
        box->lo[a] = std::max<int64_t>(plan.lo[a], std::numeric_limits<int32_t>::min());
        box->hi[a] = std::min<int64_t>(plan.hi[a], std::numeric_limits<int32_t>::max());
        if (box->lo[a] > box->hi[a])
            return false;
    }
    return true;
}

// Reads a whole file; a file that cannot be opened or read is "failed to open".
ZOVAerror read_file(const char* path, std::vector<uint8_t>* bytes) {
    ScopedFile file(std::fopen(path, "rb"));
    struct stat info;
    // A directory opens on some systems and then reports a nonsense size.
    if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    try {
        bytes->resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate nvdb file buffer");
    }
    if (std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size())
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    return ZOVA_SUCCESS;
}

}  // namespace

ZOVAerror plan_load(const ZOVAboundingBox& box, ZOVAaxis lrAxis, ZOVAaxis udAxis, ZOVAaxis fbAxis,
                    LoadPlan* plan) {
    const ZOVAaxis axes[3] = {lrAxis, udAxis, fbAxis};
    if (lrAxis > 2 || udAxis > 2 || fbAxis > 2 || lrAxis == udAxis || lrAxis == fbAxis ||
        udAxis == fbAxis)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "nvdb axes must be distinct, each 0, 1 or 2");
    const int64_t mins[3] = {box.xMin, box.yMin, box.zMin};
    const int64_t maxs[3] = {box.xMax, box.yMax, box.zMax};
    uint64_t gridBricks[3];
    for (int g = 0; g < 3; g++) {
        if (maxs[g] < mins[g])
            return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "nvdb box maximum is below its minimum");
        // max - min fits in u64 exactly; extent = span + 1 may not, so count bricks from the span.
        const uint64_t span = static_cast<uint64_t>(maxs[g]) - static_cast<uint64_t>(mins[g]);
        gridBricks[g] = span / 8 + (span % 8 == 7 ? 1 : 0);
        if (gridBricks[g] > std::numeric_limits<uint32_t>::max())
            return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "nvdb box is too large for 32-bit indexing");
        plan->lo[g] = mins[g];
        // The last whole brick ends at or before the maximum (unused without bricks).
        plan->hi[g] =
            gridBricks[g] == 0 ? mins[g] : mins[g] + static_cast<int64_t>(gridBricks[g] * 8 - 1);
    }
    for (int a = 0; a < 3; a++) {
        plan->gridAxis[a] = axes[a];
        plan->bricks[a] = static_cast<uint32_t>(gridBricks[axes[a]]);
    }
    if (cell_count(plan->bricks[0], plan->bricks[1], plan->bricks[2]) >= kMaxCells)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "nvdb box is too large for 32-bit indexing");
    return ZOVA_SUCCESS;
}

ZOVAerror load_from_memory(const uint8_t* data, size_t size, const LoadPlan& plan,
                           ZOVAframe* frame) {
    *frame = ZOVAframe{};
    nanovdb::GridHandle<> handle;
    ZOVA_TRY(read_first_grid(data, size, &handle));
    const ColourGrid* grid = nullptr;
    ZOVA_TRY(check_first_grid(handle.data(), handle.size(), &grid));
    ZOVA_TRY(zova_frame_create(frame, plan.bricks[0], plan.bricks[1], plan.bricks[2]));
    GridBox box;
    if (cell_count(plan.bricks[0], plan.bricks[1], plan.bricks[2]) == 0 ||
        !grid_coordinates(plan, &box))
        return ZOVA_SUCCESS;
    FrameWriter writer(frame, plan);
    if (!for_each_active_in_box(*grid, box, writer)) {
        zova_frame_destroy(frame);
        return writer.status();
    }
    return ZOVA_SUCCESS;
}

}  // namespace zova::nvdb

extern "C" {

ZOVAerror zova_nvdb_load(const char* path, ZOVAframe* frame, const ZOVAboundingBox* bounds,
                         ZOVAaxis lrAxis, ZOVAaxis udAxis, ZOVAaxis fbAxis) {
    if (frame == nullptr)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "nvdb load needs a frame");
    *frame = ZOVAframe{};
    if (path == nullptr || bounds == nullptr)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "nvdb load needs a path and a box");
    zova::nvdb::LoadPlan plan;
    ZOVA_TRY(zova::nvdb::plan_load(*bounds, lrAxis, udAxis, fbAxis, &plan));
    std::vector<uint8_t> bytes;
    ZOVA_TRY(zova::nvdb::read_file(path, &bytes));
    return zova::nvdb::load_from_memory(bytes.data(), bytes.size(), plan, frame);
}

}  // extern "C"
