// Damaged and hostile files: every one fails with a status (or loads), never
// crashes, and never makes the reader allocate what the file cannot back.
#include <zova/nanovdb.h>

#include <algorithm>
#include <cstring>

#include "nanovdb/nvdb_load.hpp"
#include "nvdb_support.hpp"
#include "support/log_capture.hpp"

namespace zova_test {
namespace {

using nanovdb::io::Codec;

// Each i has its own z, from -20 to 19, so no voxel overwrites another; x stays within -4 to 4 and
// y within 0 to 16. For i = 10 the voxel is (-3, 13, -10). The box in load_bytes covers them all,
// so change the two together.
std::vector<uint8_t> grid_file(Codec codec) {
    std::vector<GridVoxel> voxels;
    for (int i = 0; i < 40; i++)
        voxels.push_back({i % 9 - 4, (i * 3) % 17, i - 20, Vec3f(i / 40.0f, 0.5f, 1.0f)});
    return file_bytes(build_grid(voxels), codec);
}

// Loads straight from memory and returns only the status. The plan has to succeed, so that a
// failure can come only from the bytes. A loaded frame is destroyed here; after a failure the map
// must be null, although the frame was passed in uninitialised. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
ZOVAerror load_bytes(const std::vector<uint8_t>& bytes) {
    zova::nvdb::LoadPlan plan;
    EXPECT_EQ(zova::nvdb::plan_load(box_of(-8, -8, -24, 15, 23, 23), 0, 1, 2, &plan), ZOVA_SUCCESS);
    ZOVAframe frame;
    const ZOVAerror status = zova::nvdb::load_from_memory(bytes.data(), bytes.size(), plan, &frame);
    if (status == ZOVA_SUCCESS)
        zova_frame_destroy(&frame);
    else
        EXPECT_EQ(frame.map, nullptr);
    return status;
}

// Every byte of the file headers and the grid's head, then positions spread
// over the rest of the file (a grid holds large internal nodes).
std::vector<size_t> positions(size_t size) {
    std::vector<size_t> at;
    const size_t head = std::min<size_t>(size, 1536);
    for (size_t i = 0; i < head; i++)
        at.push_back(i);
    // Every position stays below the file size, so callers can index with it, and a cut there
    // removes at least one byte. With 15000 bytes after the head the step is 100 and the last
    // position is head + 14900. A file no longer than the head skips this loop.
    for (size_t k = 0; k < 150 && head < size; k++)
        at.push_back(head + k * (size - head) / 150);
    return at;
}

TEST(NvdbDamaged, TruncatedFilesFailToOpen) {
    LogCapture quiet;
    for (Codec codec : {Codec::NONE, Codec::BLOSC}) {
        const std::vector<uint8_t> file = grid_file(codec);
        // The undamaged file must load first, or the failures below would prove nothing about the
        // cuts.
        ASSERT_EQ(load_bytes(file), ZOVA_SUCCESS);
        for (size_t len : positions(file.size())) {
            SCOPED_TRACE(len);
            const std::vector<uint8_t> cut(file.begin(), file.begin() + len);
            EXPECT_EQ(load_bytes(cut), ZOVA_ERROR_FILE_OPEN);
        }
    }
}

TEST(NvdbDamaged, FlippedBytesFailCleanlyOrLoad) {
    LogCapture quiet;
    for (Codec codec : {Codec::NONE, Codec::BLOSC}) {
        std::vector<uint8_t> file = grid_file(codec);
        for (size_t at : positions(file.size())) {
            for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                file[at] ^= mask;
                const ZOVAerror status = load_bytes(file);
                // The second XOR restores the byte, so one buffer serves all rounds with a single
                // damaged byte each: 0x41 becomes 0xC1 under mask 0x80 and then 0x41 again.
                file[at] ^= mask;
                EXPECT_TRUE(status == ZOVA_SUCCESS || status == ZOVA_ERROR_FILE_OPEN ||
                            status == ZOVA_ERROR_INVALID_INPUT)
                    << at << " " << status;
            }
        }
    }
}

// Sizes that the reader would allocate before reading: refused up front.
TEST(NvdbDamaged, HostileSizesAreRefusedBeforeReading) {
    LogCapture quiet;
    const std::vector<uint8_t> file = grid_file(Codec::NONE);
    constexpr size_t meta = sizeof(nanovdb::io::Header);
    struct Case {
        const char* name;
        size_t offset;
        uint64_t value;
        // Width of the field in the file. The memcpy below takes the first bytes of the 64-bit
        // value, which are its low bytes only on a little-endian machine.
        size_t bytes;
    };
    // The grid is named "test", so a name size of 2 ends it after "te", with no zero byte. NanoVDB
    // keeps the major version above bit 21, hence the shift of 31.
    const Case cases[] = {
        {"grid size of 1 TiB", meta + offsetof(nanovdb::io::MetaData, gridSize), 1ull << 40, 8},
        {"name size of 4 GiB", meta + offsetof(nanovdb::io::MetaData, nameSize), 0xFFFFFFF0u, 4},
        {"name without terminator", meta + offsetof(nanovdb::io::MetaData, nameSize), 2, 4},
        {"ZIP codec", offsetof(nanovdb::io::Header, codec), 1, 2},
        {"unknown codec", offsetof(nanovdb::io::Header, codec), 7, 2},
        {"older major version", offsetof(nanovdb::io::Header, version), 31u << 21, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = file;
        std::memcpy(bad.data() + c.offset, &c.value, c.bytes);
        EXPECT_EQ(load_bytes(bad), ZOVA_ERROR_FILE_OPEN);
    }
}

// Offsets inside the grid buffer that point outside it or at the wrong level.
TEST(NvdbDamaged, BrokenTreeOffsetsAreCaughtBeforeTheWalk) {
    LogCapture quiet;
    // The codec must be NONE: only then do the structs of the grid lie in the file at their
    // in-memory offsets.
    const std::vector<uint8_t> file = grid_file(Codec::NONE);
    nanovdb::io::MetaData meta;
    std::memcpy(static_cast<void*>(&meta), file.data() + sizeof(nanovdb::io::Header), sizeof(meta));
    const size_t grid = sizeof(nanovdb::io::Header) + sizeof(meta) + meta.nameSize;
    const size_t tree = grid + sizeof(nanovdb::GridData);
    using TreeData = nanovdb::NanoTree<Vec3f>::DataType;
    struct Case {
        const char* name;
        size_t offset;
        uint64_t value;
        size_t bytes;
    };
    // The node offsets are 8 bytes each, from the leaves up to the root, so + 24 selects the
    // root's. The node counts are 4 bytes each in the same order, so + 4 selects the lower nodes.
    const Case cases[] = {
        {"root past the end", tree + offsetof(TreeData, mNodeOffset) + 24, 1ull << 40, 8},
        {"root inside the tree header", tree + offsetof(TreeData, mNodeOffset) + 24, 32, 8},
        {"leaf array past the end", tree + offsetof(TreeData, mNodeOffset), 1ull << 33, 8},
        {"too many leaves", tree + offsetof(TreeData, mNodeCount), 1u << 30, 4},
        {"no lower nodes", tree + offsetof(TreeData, mNodeCount) + 4, 0, 4},
        {"grid size past the buffer", grid + offsetof(nanovdb::GridData, mGridSize), 1ull << 40, 8},
        {"second grid of a buffer", grid + offsetof(nanovdb::GridData, mGridIndex), 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = file;
        std::memcpy(bad.data() + c.offset, &c.value, c.bytes);
        EXPECT_EQ(load_bytes(bad), ZOVA_ERROR_FILE_OPEN);
    }
    // Node counts that differ from the nodes the tree reaches: a full
    // checksum would list the nodes by walking the tree and read them by count.
    for (int level = 0; level < 3; level++) {
        SCOPED_TRACE(level);
        std::vector<uint8_t> bad = file;
        const size_t at = tree + offsetof(TreeData, mNodeCount) + 4 * level;
        uint32_t count;
        std::memcpy(&count, bad.data() + at, 4);
        // Both values derive from the count read before patching, and the second overwrites the
        // first, so exactly one count is off by one at a time.
        for (uint32_t other : {count - 1, count + 1}) {
            std::memcpy(bad.data() + at, &other, 4);
            EXPECT_EQ(load_bytes(bad), ZOVA_ERROR_FILE_OPEN);
        }
    }
    // A grid count of 0 means no grid.
    std::vector<uint8_t> none = file;
    const uint32_t zero = 0;
    std::memcpy(none.data() + grid + offsetof(nanovdb::GridData, mGridCount), &zero, 4);
    // The expected status differs from the cases above: this counts as input without a usable
    // grid, not as a file that fails to open.
    EXPECT_EQ(load_bytes(none), ZOVA_ERROR_INVALID_INPUT);
}

}  // namespace
}  // namespace zova_test
