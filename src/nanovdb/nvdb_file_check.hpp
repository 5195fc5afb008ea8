// NanoVDB's stream reader allocates what a file claims (a grid name, the grid
// buffer, each compressed chunk) before it reads it. This check walks the
// file's segment headers up to the first grid and accepts only sizes that
// the bytes at hand can back, so a damaged or hostile file fails here
// instead of asking for gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zova::nvdb {

// A Blosc grid may claim at most this many bytes per compressed byte: LZ4,
// NanoVDB's writer's codec, stays below 256 to 1.
constexpr uint64_t kMaxBloscRatio = 1024;

// True when reading grid 0 from these bytes allocates only sizes they back:
// known magic and major version, codec none or Blosc, names inside the file
// and terminated, an uncompressed grid inside the file, Blosc chunks that
// Blosc validates and that add up to the grid size.
bool first_grid_layout_ok(const uint8_t* data, size_t size);

}  // namespace zova::nvdb
