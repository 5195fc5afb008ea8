// Visits the active values of a checked colour grid inside a box, through
// the leaves and the active tiles only, so that a sparse grid in a large box
// costs in proportion to its active values. Coordinates come from each
// node's place in its parent (as a lookup from the root finds it), never
// from the origin a node stores.
#pragma once

#include <cstdint>

#include "nanovdb/nvdb_grid.hpp"

namespace zova::nvdb {

// An inclusive box of grid coordinates.
struct GridBox {
    int64_t lo[3];
    int64_t hi[3];
};

namespace walk_detail {

// The part of the cube [origin, origin + dim) inside the box; false when none.
inline bool clip_cube(const GridBox& box, const nanovdb::Coord& origin, int64_t dim, GridBox* out) {
    for (int a = 0; a < 3; a++) {
        const int64_t lo = origin[a];
        const int64_t hi = lo + dim - 1;
        out->lo[a] = lo > box.lo[a] ? lo : box.lo[a];
        out->hi[a] = hi < box.hi[a] ? hi : box.hi[a];
        if (out->lo[a] > out->hi[a])
            return false;
    }
    return true;
}

template <class Visitor>
bool walk_leaf(const ColourLeaf& leaf, const nanovdb::Coord& origin, const GridBox& box,
               Visitor& visit) {
    const auto* data = leaf.data();
    for (auto it = data->mValueMask.beginOn(); it; ++it) {
        const nanovdb::Coord ijk = ColourLeaf::OffsetToLocalCoord(*it) + origin;
        bool inside = true;
        for (int a = 0; a < 3; a++)
            inside = inside && ijk[a] >= box.lo[a] && ijk[a] <= box.hi[a];
        if (inside && !visit.voxel(ijk, data->getValue(*it)))
            return false;
    }
    return true;
}

// Active tiles become regions; children are walked where they meet the box.
template <class Node, class Visitor>
bool walk_internal(const Node& node, const nanovdb::Coord& origin, const GridBox& box,
                   Visitor& visit) {
    using Child = typename Node::ChildNodeType;
    const auto* data = node.data();
    constexpr int64_t childDim = int64_t{1} << Child::TOTAL;
    for (auto it = data->mValueMask.beginOn(); it; ++it) {
        if (data->mChildMask.isOn(*it))
            continue;
        const nanovdb::Coord at = (Node::OffsetToLocalCoord(*it) << Child::TOTAL) + origin;
        GridBox part;
        if (clip_cube(box, at, childDim, &part) && !visit.region(part, data->getValue(*it)))
            return false;
    }
    for (auto it = data->mChildMask.beginOn(); it; ++it) {
        const nanovdb::Coord at = (Node::OffsetToLocalCoord(*it) << Child::TOTAL) + origin;
        GridBox part;
        if (!clip_cube(box, at, childDim, &part))
            continue;
        bool ok;
        if constexpr (Child::LEVEL == 0)
            ok = walk_leaf(*data->getChild(*it), at, box, visit);
        else
            ok = walk_internal(*data->getChild(*it), at, box, visit);
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace walk_detail

// Calls visit.voxel(ijk, value) for each active leaf voxel in the box and
// visit.region(part, value) for the part of each active tile in the box; a
// call returning false ends the walk, and then this returns false.
template <class Visitor>
bool for_each_active_in_box(const ColourGrid& grid, const GridBox& box, Visitor& visit) {
    const auto* root = grid.tree().root().data();
    constexpr int64_t upperDim = int64_t{1} << ColourUpper::TOTAL;
    for (uint32_t i = 0; i < root->mTableSize; i++) {
        const auto* tile = root->tile(i);
        GridBox part;
        if (!walk_detail::clip_cube(box, tile->origin(), upperDim, &part))
            continue;
        bool ok = true;
        if (tile->isChild())
            ok = walk_detail::walk_internal(*root->getChild(tile), tile->origin(), box, visit);
        else if (tile->isActive())
            ok = visit.region(part, tile->value);
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace zova::nvdb
