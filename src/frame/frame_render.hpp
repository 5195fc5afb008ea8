// Pictures of a frame: the projection of its filled voxels along one axis,
// shared by the Python layer and the command-line tool so that both draw the
// same pixels.
#pragma once

#include <zova/frame.h>

#include <cstdint>
#include <string_view>

namespace zova {

// Where the viewer stands. Each view maps voxel (x, y, z) of a frame of
// X x Y x Z voxels to column, row (row 0 at the top) and depth (0 nearest):
//   front:  column x,     row Y-1-y, depth z      (image X wide, Y high)
//   back:   column X-1-x, row Y-1-y, depth Z-1-z  (image X wide, Y high)
//   left:   column Z-1-z, row Y-1-y, depth x      (image Z wide, Y high)
//   right:  column z,     row Y-1-y, depth X-1-x  (image Z wide, Y high)
//   top:    column x,     row Z-1-z, depth Y-1-y  (image X wide, Z high)
//   bottom: column x,     row z,     depth y      (image X wide, Z high)
enum class RenderView { Front, Back, Left, Right, Top, Bottom };

// "front", "back", "left", "right", "top" or "bottom"; false for anything else.
bool parse_render_view(std::string_view name, RenderView* view);

struct RenderSize {
    uint64_t width = 0;   // columns
    uint64_t height = 0;  // rows
};

RenderSize render_size(const ZOVAframe& frame, RenderView view);

// Draws `frame` into `rgba`, render_size(...) pixels of 4 bytes, row after row
// from the top. A pixel whose ray hits a filled voxel gets the colour of the
// nearest one and alpha 255; every other pixel is 0 0 0 0.
// flat: exactly that colour. Otherwise the colour is scaled by
//   (1 - 0.45 * depth / (extent along the ray - 1)) * (0.3 + 0.7 * max(0, n . l)),
// rounded, where n is the surface normal estimated from the depths of the
// pixel's four neighbours (a neighbour without a voxel counts as the pixel's
// own depth; each slope is clamped to 3 voxels per pixel) and l the unit
// light direction (-0.5, 0.6, 1) in (right, up, towards the viewer): nearer
// surfaces and those facing the upper left are lighter.
// Fails only with ZOVA_ERROR_OUT_OF_MEMORY, when the depth buffer cannot be had.
ZOVAerror render_frame(const ZOVAframe& frame, RenderView view, bool flat, uint8_t* rgba);

}  // namespace zova
