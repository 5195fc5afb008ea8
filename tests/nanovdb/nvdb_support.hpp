// Grids made with NanoVDB's own API (never through the library's save), and
// the plain per-voxel sampling that the loader's sparse walk must equal.
#pragma once

#include <zova/nanovdb.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nanovdb/util/GridBuilder.h>
#include <nanovdb/util/IO.h>

#include "support/scene.hpp"

namespace zova_test {

using Handle = nanovdb::GridHandle<nanovdb::HostBuffer>;
using Vec3f = nanovdb::Vec3f;

struct GridVoxel {
    int32_t x, y, z;
    Vec3f value;
};

// Constant-valued cubes that the builder turns into active tiles.
struct GridCube {
    nanovdb::CoordBBox box;
    Vec3f value;
};

inline Handle build_grid(const std::vector<GridVoxel>& voxels,
                         const std::vector<GridCube>& cubes = {},
                         const std::string& name = "test") {
    nanovdb::GridBuilder<Vec3f> builder(Vec3f(0.0f));
    for (const GridCube& c : cubes) {
        const Vec3f v = c.value;
        builder([v](const nanovdb::Coord&) { return v; }, c.box);
    }
    auto acc = builder.getAccessor();
    for (const GridVoxel& v : voxels)
        acc.setValue(nanovdb::Coord(v.x, v.y, v.z), v.value);
    return builder.getHandle(1.0, nanovdb::Vec3d(0.0), name);
}

inline void write_grid(const std::string& path, const Handle& handle,
                       nanovdb::io::Codec codec = nanovdb::io::Codec::BLOSC) {
    nanovdb::io::writeGrid(path, handle, codec);
}

// The bytes of a file that NanoVDB's writer makes of the handle (its writer
// seeks, so it needs a real file rather than a string stream).
inline std::vector<uint8_t> file_bytes(const Handle& handle, nanovdb::io::Codec codec) {
    const std::string path = temp_path("bytes.nvdb");
    write_grid(path, handle, codec);
    return read_all(path);
}

inline ZOVAboundingBox box_of(int64_t x0, int64_t y0, int64_t z0, int64_t x1, int64_t y1,
                              int64_t z1) {
    return ZOVAboundingBox{x0, y0, z0, x1, y1, z1};
}

// The voxels of a frame by position, for comparing frames made differently.
using VoxelMap = std::map<std::tuple<uint64_t, uint64_t, uint64_t>, uint32_t>;

inline VoxelMap stored_voxels(const ZOVAframe& f) {
    VoxelMap out;
    for (uint32_t bz = 0; bz < f.depth; bz++)
        for (uint32_t by = 0; by < f.height; by++)
            for (uint32_t bx = 0; bx < f.width; bx++) {
                const ZOVAbrick* b = zova_frame_get_brick(&f, bx, by, bz);
                if (b == nullptr)
                    continue;
                for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++)
                    if (b->voxels[i] != 0)
                        out[{bx * 8 + (i & 7), by * 8 + ((i >> 3) & 7), bz * 8 + (i >> 6)}] =
                            b->voxels[i];
            }
    return out;
}

// The sampling loop in its plain form: every voxel of the box (whole bricks
// only) queried from the tree, the box given per grid axis, each channel
// rounded and clamped. Returns the bricks it would store and their voxels.
// (The tree's queries, not a read accessor: this NanoVDB's accessor reports
// an active root tile as inactive, while the tree reports it active.)
struct PlainLoad {
    uint32_t bricks[3] = {0, 0, 0};
    uint32_t numBricks = 0;
    VoxelMap voxels;
};

inline uint32_t plain_byte(float v) {
    const float s = v * 255.0f;
    if (std::isnan(s) || s <= 0.0f)
        return 0;
    const float r = std::round(s);
    return r >= 255.0f ? 255u : static_cast<uint32_t>(r);
}

inline PlainLoad plain_load(const nanovdb::NanoGrid<Vec3f>& grid, const ZOVAboundingBox& box,
                            uint32_t lr, uint32_t ud, uint32_t fb) {
    const int64_t lo[3] = {box.xMin, box.yMin, box.zMin};
    const int64_t hi[3] = {box.xMax, box.yMax, box.zMax};
    const uint32_t axis[3] = {lr, ud, fb};
    PlainLoad out;
    for (int a = 0; a < 3; a++)
        out.bricks[a] = static_cast<uint32_t>((hi[axis[a]] - lo[axis[a]] + 1) / 8);
    const auto& tree = grid.tree();
    for (uint32_t bz = 0; bz < out.bricks[2]; bz++)
        for (uint32_t by = 0; by < out.bricks[1]; by++)
            for (uint32_t bx = 0; bx < out.bricks[0]; bx++) {
                bool any = false;
                for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++) {
                    const uint64_t f[3] = {bx * 8 + (i & 7), by * 8 + ((i >> 3) & 7),
                                           bz * 8 + (i >> 6)};
                    int32_t p[3];
                    for (int a = 0; a < 3; a++)
                        p[axis[a]] = static_cast<int32_t>(static_cast<int64_t>(f[a]) + lo[axis[a]]);
                    const nanovdb::Coord ijk(p[0], p[1], p[2]);
                    if (!tree.isActive(ijk))
                        continue;
                    const Vec3f v = tree.getValue(ijk);
                    out.voxels[{f[0], f[1], f[2]}] = plain_byte(v[0]) << 24 |
                                                     plain_byte(v[1]) << 16 |
                                                     plain_byte(v[2]) << 8 | 0xFFu;
                    any = true;
                }
                out.numBricks += any ? 1 : 0;
            }
    return out;
}

}  // namespace zova_test
