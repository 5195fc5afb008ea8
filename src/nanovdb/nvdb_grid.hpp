// The one grid type the interchange reads and writes: three f32 per voxel.
#pragma once

#include <nanovdb/NanoVDB.h>

namespace zova::nvdb {

using ColourGrid = nanovdb::NanoGrid<nanovdb::Vec3f>;
using ColourTree = nanovdb::NanoTree<nanovdb::Vec3f>;
using ColourRoot = nanovdb::NanoRoot<nanovdb::Vec3f>;
using ColourUpper = nanovdb::NanoUpper<nanovdb::Vec3f>;
using ColourLower = nanovdb::NanoLower<nanovdb::Vec3f>;
using ColourLeaf = nanovdb::NanoLeaf<nanovdb::Vec3f>;

}  // namespace zova::nvdb
