// Run decoding against a reader that sets the bits one position at a time.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "codec/occupancy_runs.hpp"
#include "codec_support.hpp"

using namespace codec_test;

namespace {

struct RunsRead {
    ZOVAerror status;
    uint64_t consumed;
    std::optional<zova::BrickMask> mask;  // on success
};

// One byte per run: the top bit says whether its voxels are filled, the low seven bits give its
// length. Voxel i is bit i % 64 of word i / 64, so voxel 130 is bit 2 of word 2. Reading stops
// once 512 voxels are covered and leaves later bytes unread.
RunsRead plain_read_runs(const Bytes& bytes) {
    zova::BrickMask m{};
    uint32_t voxel = 0;
    size_t pos = 0;
    while (voxel < 512) {
        if (pos >= bytes.size())
            return {ZOVA_ERROR_FILE_READ, bytes.size(), std::nullopt};
        const uint8_t run = bytes[pos++];
        const uint32_t length = run & 0x7F;
        // The byte has been taken by now, so the consumed count includes the run that overflows,
        // such as 13 voxels after 500.
        if (voxel + length > 512)
            return {ZOVA_ERROR_INVALID_INPUT, pos, std::nullopt};
        for (uint32_t i = voxel; i < voxel + length; i++)
            if (run & 0x80)
                m.w[i / 64] |= uint64_t{1} << (i % 64);
        voxel += length;
    }
    return {ZOVA_SUCCESS, pos, m};
}

RunsRead read_runs(const Bytes& bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    ZOVAbufferReader r;
    zova_buffer_reader_create(&r, copy.data(), copy.size());
    // Left uninitialised: a read that succeeds must set all eight words itself.
    zova::BrickMask m;
    ZOVAerror status = ZOVA_SUCCESS;
    zova_test::output_of([&] { status = zova::read_runs(&r, &m); });
    return {status, r.readPos, status == ZOVA_SUCCESS ? std::optional(m) : std::nullopt};
}

// Random run bytes: long and short runs, empty runs and touching runs of one
// kind, sometimes too long for the brick or cut short.
TEST(OccupancyRuns, ReadMatchesBitByBitReader) {
    std::mt19937 rng(512);
    for (int t = 0; t < 3000; t++) {
        Bytes bytes;
        const uint32_t typical = 1 + rng() % 127;
        uint32_t covered = 0;
        // Every fifth case goes on to 576 voxels, so bytes may follow a brick that is already
        // full.
        while (covered < 512 + (t % 5 == 0 ? 64 : 0)) {
            uint32_t length = rng() % 8 == 0 ? 0 : rng() % (typical + 1);
            // Mostly trims a run to the room left, so 500 covered turns 40 into 12; untrimmed runs
            // may overflow.
            if (rng() % 3 != 0 && t % 7 != 0)
                length = std::min(length, 512 - std::min(covered, 512u));
            const uint8_t kind = rng() % 2 == 0 ? 0x80 : 0x00;
            bytes.push_back(static_cast<uint8_t>(kind | length));
            covered += length;
            if (covered >= 512 && t % 5 != 0)
                break;
        }
        // Cuts at a random byte, possibly down to no bytes at all.
        if (t % 11 == 0)
            bytes.resize(rng() % (bytes.size() + 1));
        const RunsRead want = plain_read_runs(bytes);
        const RunsRead got = read_runs(bytes);
        ASSERT_EQ(got.status, want.status) << "case " << t;
        ASSERT_EQ(got.consumed, want.consumed) << "case " << t;
        if (want.mask) {
            for (uint32_t w = 0; w < 8; w++)
                ASSERT_EQ(got.mask->w[w], want.mask->w[w]) << "case " << t << ", word " << w;
        }
    }
}

}  // namespace
