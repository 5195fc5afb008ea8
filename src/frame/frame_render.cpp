/*
 * Projects the filled voxels of a frame along one axis into an RGBA image. view_axes turns a view
 * into axis picks for column, row and depth, and both the image size and the voxel-to-pixel
 * mapping come from those picks, so the two agree. render_frame first walks the filled voxels,
 * keeping the nearest depth and its colour per pixel. Unless flat, it then scales each hit pixel
 * by shade, which reads neighbouring depths and so needs the first pass complete.
 */
#include "frame/frame_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/resources.hpp"
#include "frame/brick_walk.hpp"

namespace zova {

namespace {

constexpr uint64_t kNoHit = UINT64_MAX;

// One image coordinate: a frame axis (0 x, 1 y, 2 z), read forwards or mirrored.
struct AxisPick {
    int axis;
    bool mirrored;
};

struct ViewAxes {
    AxisPick column, row, depth;
};

ViewAxes view_axes(RenderView view) {
    switch (view) {
        case RenderView::Front:
            return {{0, false}, {1, true}, {2, false}};
        case RenderView::Back:
            return {{0, true}, {1, true}, {2, true}};
        case RenderView::Left:
            return {{2, true}, {1, true}, {0, false}};
        case RenderView::Right:
            return {{2, false}, {1, true}, {0, true}};
        case RenderView::Top:
            return {{0, false}, {2, true}, {1, true}};
        case RenderView::Bottom:
            break;
    }
    // Bottom breaks out to here, so a value outside the enum also gets a defined result.
    return {{0, false}, {2, false}, {1, false}};
}

struct Extents {
    uint64_t v[3];
    uint64_t pick(const AxisPick& a, const uint64_t p[3]) const {
        // Needs p < v on the axis, or the unsigned subtraction wraps. With extent 16, position 3
        // mirrors to 12.
        return a.mirrored ? v[a.axis] - 1 - p[a.axis] : p[a.axis];
    }
};

Extents extents_of(const ZOVAframe& frame) {
    // Widened before multiplying, so large brick counts do not wrap at 32 bits.
    return {{uint64_t{frame.width} * ZOVA_BRICK_SIZE, uint64_t{frame.height} * ZOVA_BRICK_SIZE,
             uint64_t{frame.depth} * ZOVA_BRICK_SIZE}};
}

// The shade factor of the pixel at (c, r); its depth is not kNoHit.
float shade(const uint64_t* depth, RenderSize size, uint64_t c, uint64_t r, uint64_t rayExtent) {
    const uint64_t at = r * size.width + c;
    const double own = static_cast<double>(depth[at]);
    // The index may have wrapped at an image edge; `inside` is tested first, so it is then never
    // read.
    auto neighbour = [&](bool inside, uint64_t index) {
        return inside && depth[index] != kNoHit ? static_cast<double>(depth[index]) : own;
    };
    const double left = neighbour(c > 0, at - 1);
    const double right = neighbour(c + 1 < size.width, at + 1);
    const double up = neighbour(r > 0, at - size.width);
    const double down = neighbour(r + 1 < size.height, at + size.width);
    // A surface that recedes to the right faces right: n = (dd/dright, dd/dup, 1).
    const double nx = std::clamp((right - left) / 2, -3.0, 3.0);
    // Rows grow downwards, hence up minus down for a slope towards the top. Depths 7 above and 5
    // below give 1.
    const double ny = std::clamp((up - down) / 2, -3.0, 3.0);
    const double lx = -0.5, ly = 0.6, lz = 1.0;
    // The normal's z of 1 keeps its length at least 1. A flat surface gives 1 / 1.269 = 0.788,
    // hence a light term of about 0.85.
    const double lambert = (nx * lx + ny * ly + lz) / (std::sqrt(nx * nx + ny * ny + 1) *
                                                       std::sqrt(lx * lx + ly * ly + lz * lz));
    const double nearness =
        1 - 0.45 * own / static_cast<double>(std::max<uint64_t>(rayExtent - 1, 1));
    return static_cast<float>(nearness * (0.3 + 0.7 * std::max(0.0, lambert)));
}

}  // namespace

bool parse_render_view(std::string_view name, RenderView* view) {
    // Must stay in the order of RenderView, because the index is cast to it.
    static constexpr std::string_view kNames[] = {"front", "back", "left",
                                                  "right", "top",  "bottom"};
    for (int i = 0; i < 6; i++)
        if (name == kNames[i]) {
            *view = static_cast<RenderView>(i);
            return true;
        }
    return false;
}

RenderSize render_size(const ZOVAframe& frame, RenderView view) {
    const ViewAxes axes = view_axes(view);
    const Extents ext = extents_of(frame);
    return {ext.v[axes.column.axis], ext.v[axes.row.axis]};
}

ZOVAerror render_frame(const ZOVAframe& frame, RenderView view, bool flat, uint8_t* rgba) {
    const ViewAxes axes = view_axes(view);
    const Extents ext = extents_of(frame);
    const RenderSize size = render_size(frame, view);
    // Dividing instead of multiplying keeps the test itself from overflowing. The bound for 8-byte
    // depths also covers the 4-byte pixels.
    if (size.width != 0 && size.height > SIZE_MAX / sizeof(uint64_t) / size.width)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    const uint64_t pixels = size.width * size.height;
    HeapArray<uint64_t> depth = allocate_array<uint64_t>(pixels);
    if (!depth)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    std::fill(depth.get(), depth.get() + pixels, kNoHit);
    std::memset(rgba, 0, pixels * 4);

    // Nearest filled voxel per pixel: a depth buffer over every filled voxel.
    for_each_filled_voxel(frame, [&](uint64_t x, uint64_t y, uint64_t z, uint32_t voxel) {
        const uint64_t p[3] = {x, y, z};
        const uint64_t at = ext.pick(axes.row, p) * size.width + ext.pick(axes.column, p);
        const uint64_t d = ext.pick(axes.depth, p);
        // Different voxels on one pixel differ in depth, so the walk order cannot change the
        // picture.
        if (d >= depth[at])
            return;
        depth[at] = d;
        uint8_t* px = rgba + at * 4;
        px[0] = static_cast<uint8_t>(voxel >> 24);
        px[1] = static_cast<uint8_t>(voxel >> 16);
        px[2] = static_cast<uint8_t>(voxel >> 8);
        px[3] = 255;
    });
    if (flat)
        return ZOVA_SUCCESS;

    const uint64_t rayExtent = ext.v[axes.depth.axis];
    for (uint64_t r = 0; r < size.height; r++)
        for (uint64_t c = 0; c < size.width; c++) {
            if (depth[r * size.width + c] == kNoHit)
                continue;
            // Reads depths only, so scaling colours in place does not disturb later pixels.
            const float s = shade(depth.get(), size, c, r, rayExtent);
            uint8_t* px = rgba + (r * size.width + c) * 4;
            // Stops before alpha, which stays 255.
            for (int k = 0; k < 3; k++)
                px[k] = static_cast<uint8_t>(std::lround(std::min(255.0f, px[k] * s)));
        }
    return ZOVA_SUCCESS;
}

}  // namespace zova
