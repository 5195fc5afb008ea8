/*
 * Tests saving a single frame to a file and loading it back. The file is a 16-byte header with
 * width, height, depth and brick count, followed by a range-coded payload that holds a bitmap of
 * the occupied cells and then the brick data. The first tests compare a loaded frame with its
 * source, across thread counts and for an unusual map, and one decodes the payload by hand to pin
 * the layout. The rest provoke save errors, patch or cut a good file to reach specific load
 * errors, and feed in random damage.
 */
#include <gtest/gtest.h>
#include <zova/frame.h>
#include <zova/range_coder.h>

#include <cstring>

#include "container/frame_file.hpp"
#include "core/thread_count.hpp"
#include "support/log_capture.hpp"
#include "support/scene.hpp"
#include "support/thread_counts.hpp"

using namespace zova_test;

namespace {

// Compares the record byte for byte, so a pointer or size left behind by a failed load is caught
// too.
void expect_zero(const ZOVAframe& f) {
    static const ZOVAframe zero{};
    EXPECT_EQ(0, std::memcmp(&f, &zero, sizeof(f)));
}

// Copies the bytes because the offset need not be aligned for a uint32_t. The caller must make
// sure that four bytes exist at that offset.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

}  // namespace

TEST(FrameFile, SaveLoadRoundTrip) {
    OwnedFrame src(4, 3, 5);
    fill_scene(&src.f, 3, 2);
    // Alpha values other than 255 come back as 255; colour bits of empty voxels are dropped.
    zova_frame_set_voxel(&src.f, 30, 20, 37, 0x11223301);
    // Both voxels fall in cell (3, 2, 4), the last of the 60, at map index 3 + 4 * (2 + 3 * 4) =
    // 59. The first loads as 0x112233FF and this one as 0.
    zova_frame_set_voxel(&src.f, 31, 20, 37, 0x44556600);
    const std::string path = temp_path("frame.zvf");
    ASSERT_EQ(zova_frame_save(&src.f, path.c_str()), ZOVA_SUCCESS);

    OwnedFrame loaded;
    ASSERT_EQ(zova_frame_load(path.c_str(), &loaded.f), ZOVA_SUCCESS);
    EXPECT_EQ(loaded.f.width, 4u);
    EXPECT_EQ(loaded.f.height, 3u);
    EXPECT_EQ(loaded.f.depth, 5u);
    const uint32_t n = zova_frame_get_num_bricks(&src.f);
    EXPECT_EQ(zova_frame_get_num_bricks(&loaded.f), n);
    // The loaded pool has exactly one slot per brick and, as the next check shows, no free slot.
    EXPECT_EQ(loaded.f.bricksCap, n);
    EXPECT_EQ(loaded.f.firstFreeBrick, ZOVA_BRICK_IDX_EMPTY);
    for (uint64_t z = 0; z < 40; z++)
        for (uint64_t y = 0; y < 24; y++)
            for (uint64_t x = 0; x < 32; x++) {
                uint32_t a, b;
                zova_frame_get_voxel(&src.f, x, y, z, &a);
                zova_frame_get_voxel(&loaded.f, x, y, z, &b);
                // An assertion that stops the test, since a broken load could otherwise report up
                // to 32 * 24 * 40 = 30720 voxels.
                ASSERT_EQ(b, (a & 0xFF) ? (a | 0xFF) : 0u) << x << " " << y << " " << z;
            }
    // Bricks sit in slots 0..n-1 in map order; a new brick grows the pool.
    uint32_t next = 0;
    // 4 * 3 * 5 = 60 cells; the number expected in next goes up only at occupied ones.
    for (uint32_t i = 0; i < 60; i++) {
        if (loaded.f.map[i] != ZOVA_BRICK_IDX_EMPTY) {
            EXPECT_EQ(loaded.f.map[i], next++);
        }
    }
    uint32_t emptyCell = 0;
    // Relies on the scene leaving at least one cell empty, as the scan has no other end.
    while (loaded.f.map[emptyCell] != ZOVA_BRICK_IDX_EMPTY)
        emptyCell++;
    // Turns the map index back into voxel coordinates. Index 17 gives cell (1, 1, 1), as 17 % 4 =
    // 1, 17 / 4 % 3 = 1 and 17 / 12 = 1, so the voxel is (8, 8, 8).
    ASSERT_EQ(zova_frame_set_voxel(&loaded.f, 8 * (emptyCell % 4), 8 * (emptyCell / 4 % 3),
                                   8 * (emptyCell / 12), 0xFF),
              ZOVA_SUCCESS);
    // The pool was full, so adding a single brick doubled it.
    EXPECT_EQ(loaded.f.bricksCap, 2 * n);
}

// Save and load on every thread count (per call, as the file tools give it):
// the same bytes each time, loaded back to the same frame.
TEST(FrameFile, SameFileAndFrameForEveryThreadCount) {
    OwnedFrame src(7, 6, 5);
    fill_scene(&src.f, 6, 4);
    const std::string path = temp_path("threads.zvf");
    std::vector<uint8_t> firstBytes;
    OwnedFrame firstLoaded;
    for (uint32_t threads : kThreadCounts) {
        const zova::ScopedThreadCount count(threads);
        ASSERT_EQ(zova_frame_save(&src.f, path.c_str()), ZOVA_SUCCESS);
        OwnedFrame loaded;
        ASSERT_EQ(zova_frame_load(path.c_str(), &loaded.f), ZOVA_SUCCESS);
        if (firstBytes.empty()) {
            firstBytes = read_all(path);
            // The first pass supplies the reference. Swapping the records, rather than copying
            // one, keeps a single owner for the loaded frame.
            std::swap(firstLoaded.f, loaded.f);
            continue;
        }
        EXPECT_EQ(read_all(path), firstBytes) << threads;
        EXPECT_TRUE(same_voxels(loaded.f, firstLoaded.f)) << threads;
    }
    // Comparing the loads only with each other would miss bricks lost on every thread count, so
    // the count is also held against the source.
    EXPECT_EQ(zova_frame_get_num_bricks(&firstLoaded.f), zova_frame_get_num_bricks(&src.f));
}

// The brick list is sized by the frame's slots; a map that names one slot
// from two cells holds more bricks than slots and must still save whole.
TEST(FrameFile, MapNamingASlotTwiceSavesBothCells) {
    OwnedFrame src;
    ASSERT_EQ(zova_frame_create_preallocated(&src.f, 3, 1, 1, 1, 1), ZOVA_SUCCESS);
    // The map is filled by hand below, so slot 0, the only one, must not be offered as free as
    // well.
    src.f.firstFreeBrick = ZOVA_BRICK_IDX_EMPTY;
    zova_brick_clear(&src.f.bricks[0]);
    zova_brick_set_voxel(&src.f.bricks[0], 1, 2, 3, 0x40506070);
    src.f.map[0] = 0;
    src.f.map[2] = 0;
    const std::string path = temp_path("shared_slot.zvf");
    ASSERT_EQ(zova_frame_save(&src.f, path.c_str()), ZOVA_SUCCESS);

    OwnedFrame loaded;
    ASSERT_EQ(zova_frame_load(path.c_str(), &loaded.f), ZOVA_SUCCESS);
    // The shared slot comes back as two bricks, one for each cell that named it.
    ASSERT_EQ(zova_frame_get_num_bricks(&loaded.f), 2u);
    EXPECT_EQ(loaded.f.map[1], ZOVA_BRICK_IDX_EMPTY);
    for (uint32_t bx : {0u, 2u})
        EXPECT_EQ(zova_brick_get_voxel(zova_frame_get_brick(&loaded.f, bx, 0, 0), 1, 2, 3),
                  0x405060FFu)
            << bx;
}

TEST(FrameFile, HeaderAndBitmapBits) {
    OwnedFrame one(1, 1, 1);
    zova_frame_set_voxel(&one.f, 1, 1, 1, rgb(1, 2, 3));
    const std::string path = temp_path("one.zvf");
    ASSERT_EQ(zova_frame_save(&one.f, path.c_str()), ZOVA_SUCCESS);
    const auto bytes = read_all(path);
    EXPECT_EQ(u32_at(bytes, 0), 1u);
    // The brick count is the fourth header field, after three 4-byte sizes.
    EXPECT_EQ(u32_at(bytes, 12), 1u);
    ZOVAbufferWriter payload;
    zova_buffer_writer_create(&payload, 0);
    // The 16 header bytes are stored uncompressed, so decoding starts after them.
    ASSERT_EQ(zova_rc_decode(bytes.size() - 16, bytes.data() + 16, &payload), ZOVA_SUCCESS);
    uint32_t bitmap;
    std::memcpy(&bitmap, payload.buf, 4);
    EXPECT_EQ(bitmap, 1u);  // the other 31 bits are written as 0
    uint16_t size;
    std::memcpy(&size, payload.buf + 4, 2);
    // 4 bytes of bitmap and 2 bytes of size come before the brick's data, and nothing follows it.
    EXPECT_EQ(payload.len, 6u + size);
    zova_buffer_writer_destroy(&payload);
}

TEST(FrameFile, SaveFailures) {
    OwnedFrame one(1, 1, 1);
    zova_frame_set_voxel(&one.f, 0, 0, 0, 0xFF);
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_frame_save(&one.f, "/nonexistent-dir/f.zvf"),
                            ZOVA_ERROR_FILE_OPEN);
              }),
              error_line("failed to open output file for saving frame"));
    // A full disk: a small file fails when the buffered bytes are flushed at
    // close, a large one already while it is written.
    EXPECT_EQ(
        output_of([&] { EXPECT_EQ(zova_frame_save(&one.f, "/dev/full"), ZOVA_ERROR_FILE_CLOSE); }),
        error_line("failed to close output file for saving frame"));
    OwnedFrame big(4, 4, 4);
    fill_scene(&big.f, 4, 0);
    // /dev/full is a Linux device on which writes fail as if no space were left.
    EXPECT_EQ(
        output_of([&] { EXPECT_EQ(zova_frame_save(&big.f, "/dev/full"), ZOVA_ERROR_FILE_WRITE); }),
        error_line("failed to write compressed frame to file"));
}

TEST(FrameFile, LoadFailuresLeaveTheRecordZero) {
    OwnedFrame two(2, 1, 1);
    zova_frame_set_voxel(&two.f, 0, 0, 0, 0xFF);
    // x = 8 is the first voxel of the second brick, so the bitmap has two bits set.
    zova_frame_set_voxel(&two.f, 8, 0, 0, 0xFF);
    const std::string path = temp_path("two.zvf");
    ASSERT_EQ(zova_frame_save(&two.f, path.c_str()), ZOVA_SUCCESS);
    const auto good = read_all(path);

    // Replaces only the header; the payload still describes two bricks, which is what makes the
    // header wrong.
    auto with_header = [&](uint32_t w, uint32_t h, uint32_t d, uint32_t n) {
        auto bytes = good;
        const uint32_t header[4] = {w, h, d, n};
        std::memcpy(bytes.data(), header, 16);
        return bytes;
    };
    // Each header is chosen to get past the other checks. N = 3 comes with width 4 because 3
    // bricks in 2 cells would be refused as more bricks than cells. The 4096 by 4096 map needs
    // 2^24 bits, or 2 MiB, of bitmap, far more than this payload holds.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        ZOVAerror status;
        std::string firstLine;
    } cases[] = {
        {"ten bytes", std::vector<uint8_t>(good.begin(), good.begin() + 10),
         ZOVA_ERROR_INVALID_INPUT, "compressed buffer was not large enough to contain header"},
        {"N = 3 with two bits", with_header(4, 1, 1, 3), ZOVA_ERROR_INVALID_INPUT,
         "invalid file - given number of bricks did not match contents of map"},
        {"N = 1 with two bits", with_header(2, 1, 1, 1), ZOVA_ERROR_INVALID_INPUT,
         "invalid file - given number of bricks did not match contents of map"},
        {"2^32 cells", with_header(65536, 65536, 1, 2), ZOVA_ERROR_INVALID_INPUT,
         "invalid file - dimensions too large"},
        {"more bricks than cells", with_header(2, 1, 1, 7), ZOVA_ERROR_INVALID_INPUT,
         "invalid file - more bricks than cells in the map"},
        {"bitmap past the payload", with_header(4096, 4096, 1, 2), ZOVA_ERROR_FILE_READ,
         "trying to seek past end of buffer"},
        {"payload cut", std::vector<uint8_t>(good.begin(), good.end() - 4),
         ZOVA_ERROR_INVALID_INPUT, ""},
    };
    for (const auto& c : cases) {
        write_all(path, c.bytes);
        ZOVAframe f;
        std::memset(&f, 0x5A, sizeof(f));
        const std::string log =
            output_of([&] { EXPECT_EQ(zova_frame_load(path.c_str(), &f), c.status) << c.name; });
        // An empty firstLine means that only the status is fixed for that case.
        if (!c.firstLine.empty()) {
            // Only the first logged line is compared, so further lines may follow it. With no
            // newline in the log, npos + 1 wraps to 0 and the empty string fails the comparison.
            EXPECT_EQ(log.substr(0, log.find('\n') + 1), error_line(c.firstLine)) << c.name;
        }
        expect_zero(f);
    }
    ZOVAframe f;
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_frame_load("/nonexistent.zvf", &f), ZOVA_ERROR_FILE_OPEN);
              }),
              error_line("failed to open output file for loading frame"));
}

// Truncated and bit-flipped files load or fail cleanly (also under the sanitizers).
TEST(FrameFile, DamagedFilesNeverCrash) {
    OwnedFrame src(3, 3, 3);
    fill_scene(&src.f, 3, 1);
    const std::string path = temp_path("damage.zvf");
    ASSERT_EQ(zova_frame_save(&src.f, path.c_str()), ZOVA_SUCCESS);
    const auto good = read_all(path);
    LogCapture quiet;
    auto load = [](const std::vector<uint8_t>& bytes) {
        ZOVAframe f;
        // Only a successful load leaves something to destroy.
        if (zova::frame_load_from_memory(bytes.data(), bytes.size(), &f) == ZOVA_SUCCESS)
            zova_frame_destroy(&f);
    };
    // Tries every length up to 32, then takes growing steps: 2 bytes at length 32, 11 at length
    // 320.
    for (size_t len = 0; len <= good.size(); len += 1 + len / 32)
        load(std::vector<uint8_t>(good.begin(), good.begin() + len));
    // A fixed seed makes each run damage the same bits, so a failure can be repeated.
    uint32_t seed = 7;
    for (int i = 0; i < 500; i++) {
        auto bytes = good;
        // Flips one, two or three bits in turn, starting each time from a fresh copy of the good
        // file.
        for (int k = 0; k <= i % 3; k++) {
            seed = seed * 1664525 + 1013904223;
            // % binds tighter than <<, so the top four bits of the seed pick a bit from 0 to 7.
            // The first seed is 1025555898; its top bits are 3, which gives the mask 8.
            bytes[(seed >> 8) % bytes.size()] ^= static_cast<uint8_t>(1u << (seed >> 28) % 8);
        }
        load(bytes);
    }
}
