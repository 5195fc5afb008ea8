#include "nanovdb/nvdb_grid_check.hpp"

#include <nanovdb/util/GridChecksum.h>

#include "core/log.hpp"
#include "nanovdb/nvdb_messages.hpp"

namespace zova::nvdb {

namespace {

// The nodes of one tree level: `count` nodes of `stride` bytes from `first`
// (byte offsets into the grid buffer).
struct NodeArray {
    uint64_t first = 0;
    uint64_t count = 0;
    uint64_t stride = 0;
    uint64_t reached = 0;
};

// A level's array as the tree header gives it, inside the first gridSize bytes.
bool node_array(const ColourTree::DataType& tree, uint64_t treeOffset, int level, uint64_t stride,
                uint64_t gridSize, NodeArray* out) {
    out->stride = stride;
    out->count = tree.mNodeCount[level];
    if (out->count == 0)
        return true;
    if (__builtin_add_overflow(treeOffset, tree.mNodeOffset[level], &out->first))
        return false;
    return out->first % NANOVDB_DATA_ALIGNMENT == 0 && out->first <= gridSize &&
           out->count <= (gridSize - out->first) / stride;
}

// The child `relative` bytes from its parent at `parent`: one of the array's
// nodes, and one more reach of the level than before.
bool reach_child(NodeArray& array, uint64_t parent, int64_t relative, uint64_t* child) {
    uint64_t at = 0;
    if (relative >= 0) {
        if (__builtin_add_overflow(parent, static_cast<uint64_t>(relative), &at))
            return false;
    } else {
        const uint64_t back = 0 - static_cast<uint64_t>(relative);
        if (back > parent)
            return false;
        at = parent - back;
    }
    if (at < array.first || (at - array.first) % array.stride != 0 ||
        (at - array.first) / array.stride >= array.count || ++array.reached > array.count)
        return false;
    *child = at;
    return true;
}

template <class Node>
const Node& node_at(const uint8_t* buffer, uint64_t offset) {
    return *reinterpret_cast<const Node*>(buffer + offset);
}

// The children of an internal node at `offset` must be nodes of `children`.
template <class Node>
bool internal_children_ok(const uint8_t* buffer, uint64_t offset, NodeArray& children,
                          NodeArray* grandchildren) {
    const auto* data = node_at<Node>(buffer, offset).data();
    for (auto it = data->mChildMask.beginOn(); it; ++it) {
        uint64_t child = 0;
        if (!reach_child(children, offset, data->mTable[*it].child, &child))
            return false;
        if (grandchildren != nullptr &&
            !internal_children_ok<ColourLower>(buffer, child, *grandchildren, nullptr))
            return false;
    }
    return true;
}

bool tree_ok(const uint8_t* buffer, uint64_t gridSize) {
    constexpr uint64_t treeOffset = sizeof(nanovdb::GridData);
    if (gridSize < treeOffset + sizeof(ColourTree::DataType))
        return false;
    const auto& tree = *reinterpret_cast<const ColourTree::DataType*>(buffer + treeOffset);

    uint64_t rootOffset = 0;
    if (__builtin_add_overflow(treeOffset, tree.mNodeOffset[3], &rootOffset) ||
        rootOffset < treeOffset + sizeof(ColourTree::DataType) ||
        rootOffset % NANOVDB_DATA_ALIGNMENT != 0 || rootOffset > gridSize ||
        gridSize - rootOffset < sizeof(ColourRoot::DataType))
        return false;
    const auto& root = *reinterpret_cast<const ColourRoot::DataType*>(buffer + rootOffset);
    using Tile = ColourRoot::DataType::Tile;
    const uint64_t tiles = uint64_t{root.mTableSize} * sizeof(Tile);
    if (tiles > gridSize - rootOffset - sizeof(ColourRoot::DataType))
        return false;
    // The partial checksum covers grid, tree and root as if the root came first.
    if (treeOffset + sizeof(ColourTree::DataType) + sizeof(ColourRoot::DataType) + tiles > gridSize)
        return false;

    NodeArray upper, lower, leaves;
    if (!node_array(tree, treeOffset, 2, sizeof(ColourUpper), gridSize, &upper) ||
        !node_array(tree, treeOffset, 1, sizeof(ColourLower), gridSize, &lower) ||
        !node_array(tree, treeOffset, 0, sizeof(ColourLeaf), gridSize, &leaves))
        return false;
    for (uint32_t i = 0; i < root.mTableSize; i++) {
        const Tile& tile = *root.tile(i);
        if (!tile.isChild())
            continue;
        uint64_t child = 0;
        if (!reach_child(upper, rootOffset, tile.child, &child) ||
            !internal_children_ok<ColourUpper>(buffer, child, lower, &leaves))
            return false;
    }
    // Every node of every level belongs to the tree: the full checksum lists
    // the nodes by walking the tree and then reads as many as the header counts.
    return upper.reached == upper.count && lower.reached == lower.count &&
           leaves.reached == leaves.count;
}

}  // namespace

ZOVAerror check_first_grid(const uint8_t* buffer, uint64_t size, const ColourGrid** grid) {
    if (buffer == nullptr || size == 0)
        return fail(ZOVA_ERROR_INVALID_INPUT, kNoColourGrid);
    if (size < sizeof(nanovdb::GridData))
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    const auto& data = *reinterpret_cast<const nanovdb::GridData*>(buffer);
    if (data.mMagic != NANOVDB_MAGIC_NUMBER)
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    if (data.mGridCount == 0 || data.mGridType != nanovdb::GridType::Vec3f)
        return fail(ZOVA_ERROR_INVALID_INPUT, kNoColourGrid);
    // The first grid must be the buffer's grid 0, inside the buffer, of this layout.
    if (data.mVersion.getMajor() != NANOVDB_MAJOR_VERSION_NUMBER || data.mGridIndex != 0 ||
        data.mGridSize > size || !tree_ok(buffer, data.mGridSize))
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    const auto* colour = reinterpret_cast<const ColourGrid*>(buffer);
    if (!nanovdb::validateChecksum(*colour, nanovdb::ChecksumMode::Full))
        return fail(ZOVA_ERROR_FILE_OPEN, kOpenFailed);
    *grid = colour;
    return ZOVA_SUCCESS;
}

}  // namespace zova::nvdb
