// A grid buffer read from a file is untrusted: its nodes are found through
// offsets stored in it. Before anything walks the tree, this check proves
// that every node the walk can reach lies inside the buffer, at a node
// boundary of its level's array, and that each level is reached exactly as
// often as it has nodes (so a damaged tree cannot loop, multiply the work or
// leave the checksum's node lists short), and then validates the checksum
// the grid carries.
#pragma once

#include <zova/core.h>

#include <cstdint>

#include "nanovdb/nvdb_grid.hpp"

namespace zova::nvdb {

// On success *grid is the buffer's first grid, a Vec3f grid safe to walk.
// An empty buffer, a grid count of 0 or another value type logs "nvdb file
// did not contain a vec3f grid" (ZOVA_ERROR_INVALID_INPUT); a damaged buffer
// logs "failed to open nvdb file" (ZOVA_ERROR_FILE_OPEN).
ZOVAerror check_first_grid(const uint8_t* buffer, uint64_t size, const ColourGrid** grid);

}  // namespace zova::nvdb
