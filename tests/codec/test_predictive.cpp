/*
 * Checks the encoding of a brick as changes against a region of a previous frame, and the decoding
 * back. Small scenes are held against bytes written out by hand, larger ones go through encoder
 * and decoder and are compared with the input or with a plainly written decoder. A stream holds
 * three vector bytes, runs of kept or flipped occupancy, a centroid count, four-byte centroids and
 * one index per filled voxel. The encoder may fall back on the intra form, so its flag must be
 * read before a decoder is chosen. Brick position and previous frame are not in the bytes and have
 * to be supplied again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "codec/source_region.hpp"
#include "codec_support.hpp"

using namespace codec_test;
using zova_test::error_line;

namespace {

const char* const kBitmapError =
    "brick bitmap decoding had incorrect number of voxels, possibly corrupted data";

struct Encoded {
    Bytes bytes;
    uint8_t isIntra;
};

Encoded encode_predictive(const ZOVAbrick& b, uint32_t bx, uint32_t by, uint32_t bz,
                          const Frame& prev, uint32_t mode, uint8_t maxCentroids = 255,
                          float cutoff = 0.0f) {
    Writer w;
    Encoded e{{}, 0xEE};
    EXPECT_EQ(zova_brick_encode_predictive(&b, bx, by, bz, &w.w, &prev.f, mode, maxCentroids,
                                           cutoff, &e.isIntra),
              ZOVA_SUCCESS);
    e.bytes = w.bytes();
    return e;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 2x2x2 cube at brick-local 3..4 in brick (1, 1, 1), in both frames.
struct CubeScene {
    Frame prev{3, 3, 3};
    ZOVAbrick brick = empty_brick();
    CubeScene() {
        for (uint32_t z = 3; z < 5; z++)
            for (uint32_t y = 3; y < 5; y++)
                for (uint32_t x = 3; x < 5; x++) {
                    prev.set(8 + x, 8 + y, 8 + z, rgba(40, 80, 120));
                    brick.voxels[idx(x, y, z)] = rgba(40, 80, 120);
                }
    }
};

// Zero vector (a byte is the component plus 128), runs of 4 * 127 + 4 = 512 unflipped voxels, one
// centroid of zero delta, then an index for each of the cube's 8 voxels.
const Bytes kCubeEncoding =
    concat({0x80, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x04, 0x01, 0, 0, 0, 0x07}, Bytes(8, 0));

}  // namespace

// The cube has not moved, so only the zero vector matches it without a mismatch, and all three
// search modes must produce the same bytes.
TEST(PredictiveCodec, CubeExample) {
    CubeScene sc;
    for (uint32_t mode :
         {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
        const Encoded e = encode_predictive(sc.brick, 1, 1, 1, sc.prev, mode);
        EXPECT_EQ(e.isIntra, 0);
        EXPECT_EQ(e.bytes, kCubeEncoding) << "mode " << mode;
    }
    const Decoded d = decode_predictive(kCubeEncoding, 1, 1, 1, &sc.prev.f);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.consumed, kCubeEncoding.size());
    EXPECT_EQ(std::memcmp(&d.brick, &sc.brick, sizeof(ZOVAbrick)), 0);
}

// D counts the voxels that flip against the prediction, F the filled ones. A quarter flipped still
// goes predictive, a half goes intra. A lone voxel goes intra even with D = 0.
TEST(PredictiveCodec, CodecChoice) {
    // 200 filled voxels; the prediction has `predicted` of them and no other.
    struct Case {
        const char* name;
        uint32_t filled, predicted;
        bool intra;
    };
    const Case cases[] = {
        {"D 50 of F 200", 200, 150, false},
        {"D 100 of F 200", 200, 100, true},
        {"one filled voxel, predicted exactly", 1, 1, true},
        {"nothing to predict from", 200, 0, true},
    };
    for (const Case& c : cases) {
        Frame prev(2, 2, 2);
        ZOVAbrick b = empty_brick();
        for (uint32_t i = 0; i < c.filled; i++)
            b.voxels[i] = rgba(1, 2, 3);
        for (uint32_t i = 0; i < c.predicted; i++)
            prev.set(8 + i % 8, i / 8 % 8, i / 64, rgba(1, 2, 3));
        for (uint32_t mode : {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FULL}) {
            const Encoded e = encode_predictive(b, 1, 0, 0, prev, mode, 255, 0.05f);
            EXPECT_EQ(e.isIntra, c.intra ? 1 : 0) << c.name;
            // The fallback must equal what the intra encoder writes for the same limits, with no
            // trace of the attempt at prediction.
            if (c.intra) {
                EXPECT_EQ(e.bytes, encode_intra(b, 255, 0.05f)) << c.name;
            }
        }
    }

    // D = 50 in bytes: 150 equal, 50 flipped, 312 equal; the 50 new voxels
    // take the last source colour, so every residual is 0.
    Frame prev(2, 2, 2);
    ZOVAbrick b = empty_brick();
    for (uint32_t i = 0; i < 200; i++) {
        b.voxels[i] = rgba(1, 2, 3);
        if (i < 150)
            prev.set(8 + i % 8, i / 8 % 8, i / 64, rgba(1, 2, 3));
    }
    const Encoded e = encode_predictive(b, 1, 0, 0, prev, ZOVA_MOTION_VECTORS_OFF);
    // 0x7F and 0x17 keep 127 + 23 = 150 voxels, 0xB2 is the flip bit plus 50, and 127 + 127 + 58 =
    // 312 are kept. The source list has 150 entries, so filled voxels 150 to 199 all use entry
    // 149.
    EXPECT_EQ(e.bytes,
              concat({0x80, 0x80, 0x80, 0x7F, 0x17, 0xB2, 0x7F, 0x7F, 0x3A, 0x01, 0, 0, 0, 0x07},
                     Bytes(200, 0)));
}

// The list L holds the filled source voxels in position order, so L[0] to L[7] are the colours at
// positions 1 to 8. Adding position 0 shifts the count of filled voxels by one: position 4 is now
// filled voxel 4 and meets L[4], the colour of position 5.
TEST(PredictiveCodec, ReferenceColours) {
    // Source voxels at positions 1..8 of brick (0, 0, 0), position 4 black.
    // The brick adds position 0 and changes the colours at 0 and 4: the new
    // voxel and the black source voxel both take their list entry, L[k].
    Frame prev(1, 1, 1);
    uint32_t colour[9];
    for (uint32_t i = 1; i <= 8; i++) {
        colour[i] = i == 4 ? rgba(0, 0, 0) : rgba(20 * i, 100, 200 - 10 * i);
        prev.set(i % 8, i / 8, 0, colour[i]);
    }
    ZOVAbrick b = empty_brick();
    for (uint32_t i = 1; i <= 8; i++)
        b.voxels[i] = colour[i];
    b.voxels[0] = rgba(20 + 10, 100 - 5, 190);  // L[0] = colour 1, plus (10, -5, 0)
    b.voxels[4] = rgba(100 + 3, 100, 150 - 7);  // L[4] = colour 5, plus (3, 0, -7)
    const Encoded e = encode_predictive(b, 0, 0, 0, prev, ZOVA_MOTION_VECTORS_OFF);
    ASSERT_EQ(e.isIntra, 0);
    // In a centroid's fourth byte, bits 0 to 2 are the signs of the three deltas, set for zero or
    // less: 0x06 after 10, 5, 0 gives +10, -5 and 0. The last nine bytes are the indices of
    // positions 0 to 8; position 0 uses centroid 2 and position 4 centroid 1.
    EXPECT_EQ(e.bytes, (Bytes{0x80, 0x80, 0x80,                    // vector
                              0x81, 0x7F, 0x7F, 0x7F, 0x7F, 0x03,  // position 0 flips
                              3,                                   // centroids
                              0,    0,    0,    0x07,              // seven zero residuals
                              3,    0,    7,    0x06,              // +3, 0, -7
                              10,   5,    0,    0x06,              // +10, -5, 0
                              2,    0,    0,    0,    1,    0,    0, 0, 0}));
    const Decoded d = decode_predictive(e.bytes, 0, 0, 0, &prev.f);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(std::memcmp(&d.brick, &b, sizeof(ZOVAbrick)), 0);
}

// A flip inverts only the alpha byte, so a voxel that becomes empty keeps its old colour under
// alpha 0. Position 5 is therefore checked apart from the voxels that must equal the input.
TEST(PredictiveCodec, FlippedToEmptyKeepsColourBits) {
    Frame prev(1, 1, 1);
    ZOVAbrick b = empty_brick();
    for (uint32_t i = 0; i < 20; i++) {
        prev.set(i % 8, i / 8, 0, rgba(i, 2 * i, 3 * i + 1));
        if (i != 5)
            b.voxels[i] = rgba(i, 2 * i, 3 * i + 1);
    }
    const Encoded e = encode_predictive(b, 0, 0, 0, prev, ZOVA_MOTION_VECTORS_OFF);
    ASSERT_EQ(e.isIntra, 0);
    const Decoded d = decode_predictive(e.bytes, 0, 0, 0, &prev.f);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.brick.voxels[5], rgba(5, 10, 16, 0));
    for (uint32_t i = 0; i < 512; i++)
        if (i != 5) {
            ASSERT_EQ(d.brick.voxels[i], b.voxels[i]) << i;
        }

    // The next frame's gather sees that voxel as empty.
    Frame next(1, 1, 1);
    // Colour bits left under alpha 0 must not reach the next prediction: gathering has to turn the
    // voxel into 0, clear its mask bit and leave it out of the list, giving 20 - 1 = 19 entries.
    ASSERT_EQ(zova_frame_set_brick(&next.f, 0, 0, 0, &d.brick), ZOVA_SUCCESS);
    uint32_t p[512], list[512];
    zova::BrickMask filled;
    const uint32_t n = zova::gather_source_region(
        zova::cpu_level(), zova::locate_source_region(&next.f, 0, 0, 0, {0, 0, 0}), p, list,
        &filled);
    EXPECT_EQ(n, 19u);
    EXPECT_EQ(p[5], 0u);
    EXPECT_EQ(filled.w[0] >> 5 & 1, 0u);
}

TEST(PredictiveCodec, DecodeEdgeCases) {
    CubeScene sc;
    // 3 * 127 + 19 = 400 voxels; a further run of 127 would end at 527.
    const Bytes toVoxel400{0x80, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 0x13};
    struct Case {
        const char* name;
        Bytes bytes;
        ZOVAerror status;
        std::string log;
    };
    // The "assignment equal to the count" stream holds 2 of the 8 indices needed, yet the bad
    // second index must be reported rather than the early end. With one centroid, 1 is already out
    // of range.
    const Case cases[] = {
        {"flip run past the end", concat(toVoxel400, {0xFF}), ZOVA_ERROR_INVALID_INPUT,
         error_line(kBitmapError)},
        {"runs end early", toVoxel400, ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"assignment equal to the count",
         concat({0x80, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x04, 1, 0, 0, 0, 0}, {0, 1}),
         ZOVA_ERROR_INVALID_INPUT, error_line("out of bounds centroid index")},
        {"vector cut short",
         {0x80, 0x80},
         ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"ends inside the centroids",
         {0x80, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x04, 1, 0, 0},
         ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"ends inside the assignments", Bytes(kCubeEncoding.begin(), kCubeEncoding.end() - 1),
         ZOVA_ERROR_FILE_READ, error_line("trying to read past end of buffer")},
    };
    for (const Case& c : cases) {
        const Decoded d = decode_predictive(c.bytes, 1, 1, 1, &sc.prev.f);
        EXPECT_EQ(d.status, c.status) << c.name;
        EXPECT_EQ(d.log, c.log) << c.name;
    }

    // Empty geometry runs anywhere among the runs change nothing.
    for (uint8_t insert : {0x00, 0x80})
        for (size_t at = 3; at < 8; at++) {
            // Offsets 3 to 7 lie before each of the five runs. At 8 the brick is already full, and
            // the byte would be read as the centroid count.
            Bytes changed = kCubeEncoding;
            changed.insert(changed.begin() + at, insert);
            const Decoded d = decode_predictive(changed, 1, 1, 1, &sc.prev.f);
            ASSERT_EQ(d.status, ZOVA_SUCCESS);
            ASSERT_EQ(std::memcmp(&d.brick, &sc.brick, sizeof(ZOVAbrick)), 0);
        }

    // A vector whose region lies wholly outside: empty prediction and black
    // references, so a flipped voxel takes the delta as its colour.
    const Bytes outside{0x00, 0x80, 0x80, 0x81, 0x7F, 0x7F, 0x7F, 0x7F, 0x03, 1, 9, 8, 7, 0, 0};
    // The x byte 0x00 is -128, far outside brick 0. One voxel flips to filled, and with an empty
    // source list its reference is 0, so the delta (9, 8, 7) becomes its colour.
    const Decoded d = decode_predictive(outside, 0, 0, 0, &sc.prev.f);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.brick.voxels[0], rgba(9, 8, 7));
    for (uint32_t i = 1; i < 512; i++)
        ASSERT_EQ(d.brick.voxels[i], 0u);
}

TEST(PredictiveCodec, MovingSurfaceRoundTrip) {
    // A sphere shell with a colour gradient, moved and recoloured a little.
    auto shell = [](Frame& f, double cx, double cy, double cz, int tint) {
        for (int z = 0; z < 40; z++)
            for (int y = 0; y < 40; y++)
                for (int x = 0; x < 40; x++) {
                    const double r =
                        std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz));
                    if (r >= 12.0 && r < 14.0)
                        f.set(x, y, z, rgba(4 * x + tint, 6 * y, 255 - 5 * z));
                }
    };
    Frame prev(5, 5, 5), cur(5, 5, 5);
    // The surface moves by +1 in x and -1 in z, so its source lies at vector (-1, 0, 1); the tint
    // of 6 leaves a colour residual.
    shell(prev, 19.0, 20.0, 20.0, 0);
    shell(cur, 20.0, 20.0, 19.0, 6);
    const float cutoff = 0.05f;
    int predictive = 0;
    for (uint32_t mode :
         {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
        for (uint32_t bz = 0; bz < 5; bz++)
            for (uint32_t by = 0; by < 5; by++)
                for (uint32_t bx = 0; bx < 5; bx++) {
                    const ZOVAbrick* b = zova_frame_get_brick(&cur.f, bx, by, bz);
                    if (b == nullptr)
                        continue;
                    const Encoded e = encode_predictive(*b, bx, by, bz, prev, mode, 255, cutoff);
                    const Decoded d = e.isIntra ? decode_intra(e.bytes)
                                                : decode_predictive(e.bytes, bx, by, bz, &prev.f);
                    ASSERT_EQ(d.status, ZOVA_SUCCESS);
                    ASSERT_EQ(d.consumed, e.bytes.size());
                    predictive += !e.isIntra;
                    // Boxes end within the cutoff (doubled for residuals),
                    // plus rounding.
                    const int bound = static_cast<int>((e.isIntra ? 1 : 2) * cutoff * 255) + 1;
                    // The bound is 12 + 1 = 13 for intra and 25 + 1 = 26 for predictive bricks.
                    // Alpha must come back exactly; colours are compared only where the input is
                    // filled, since an empty voxel may keep old colour bits.
                    for (uint32_t i = 0; i < 512; i++) {
                        const uint32_t want = b->voxels[i], got = d.brick.voxels[i];
                        ASSERT_EQ(got & 0xFF, want & 0xFF) << i;
                        for (int shift = 8; shift <= 24 && (want & 0xFF); shift += 8)
                            ASSERT_LE(
                                std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)),
                                bound);
                    }
                }
    }
    // Keeps the test from passing when almost every brick falls back on intra.
    EXPECT_GT(predictive, 50);
}

namespace {

// Predictive decoding read straight from the byte format, voxel by voxel;
// nothing for a stream too short or a centroid index out of range.
std::optional<ZOVAbrick> plain_decode_predictive(const Bytes& bytes, uint32_t bx, uint32_t by,
                                                 uint32_t bz, const Frame& prev) {
    const zova::MotionVector m{bytes[0] - 128, bytes[1] - 128, bytes[2] - 128};
    ZOVAbrick out;
    std::vector<uint32_t> list;
    plain_gather(prev, bx, by, bz, m, out.voxels, &list);
    size_t pos = 3;
    for (uint32_t voxel = 0; voxel < 512;) {
        // A flip run inverts alpha: 0xFF becomes 0 and 0 becomes 0xFF, but 0x40 becomes 0xBF and
        // stays filled.
        const uint8_t run = bytes[pos++];
        for (uint32_t r = 0; r < (run & 0x7Fu); r++, voxel++)
            if (run & 0x80)
                out.voxels[voxel] ^= 0xFF;
    }
    const uint32_t numCentroids = bytes[pos++];
    const size_t centroids = pos;
    pos += 4 * numCentroids;
    uint32_t k = 0;
    for (uint32_t i = 0; i < 512; i++) {
        const uint32_t v = out.voxels[i];
        if ((v & 0xFF) == 0)
            continue;
        // A voxel with colour bits is its own reference. A black or newly filled one takes source
        // entry k, k being the number of filled voxels before it, or the last entry once the list
        // runs out.
        const uint32_t reference =
            v > 0xFF ? v : (list.empty() ? 0 : list[std::min<size_t>(k, list.size() - 1)]);
        if (pos + k >= bytes.size() || bytes[pos + k] >= numCentroids)
            return std::nullopt;
        const uint8_t* c = &bytes[centroids + 4 * bytes[pos + k]];
        uint32_t result = 0xFF;
        for (uint32_t ch = 0; ch < 3; ch++) {
            const int shift = 24 - 8 * ch;
            const int delta = (c[3] >> ch) & 1 ? -c[ch] : c[ch];
            // Clamped per channel, so 250 + 10 gives 255 and does not spill into the neighbouring
            // channel.
            result |= uint32_t(std::clamp(int((reference >> shift) & 0xFF) + delta, 0, 255))
                      << shift;
        }
        out.voxels[i] = result;
        k++;
    }
    return out;
}

}  // namespace

// Decoding proved against the plain reading above, also against a reference
// frame other than the one encoded against and with alphas other than 0 and
// 255: flipping such a voxel leaves it filled.
TEST(PredictiveCodec, DecodeMatchesPlainDecoder) {
    std::mt19937 rng(18);
    int compared = 0;
    for (int t = 0; t < 40; t++) {
        Frame prev(3, 3, 3), other(3, 3, 3), cur(3, 3, 3);
        const uint32_t density = 20 + rng() % 70;
        for (int64_t z = 0; z < 24; z++)
            for (int64_t y = 0; y < 24; y++)
                for (int64_t x = 0; x < 24; x++) {
                    if ((x + 2 * y + z) % 7 < 3 && rng() % 100 < density)
                        prev.set(x, y, z, random_colour(rng, 6));
                    if (rng() % 100 < density / 2) {
                        // The random alpha may be 0, which leaves colour bits on an empty voxel.
                        const uint32_t alpha = rng() % 4 == 0 ? rng() % 256 : 0xFF;
                        other.set(x, y, z, (random_colour(rng) & ~0xFFu) | alpha);
                    }
                }
        // The current frame: the previous one moved by one voxel in x, with
        // a few voxels added, removed or recoloured.
        move_and_disturb(prev, cur, 1, 0, 0, rng, false);
        for (uint32_t mode : {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST}) {
            for (uint32_t cell = 0; cell < 27; cell++) {
                const uint32_t bx = cell % 3, by = cell / 3 % 3, bz = cell / 9;
                const ZOVAbrick* b = zova_frame_get_brick(&cur.f, bx, by, bz);
                if (b == nullptr)
                    continue;
                const Encoded e = encode_predictive(*b, bx, by, bz, prev, mode, 255, 0.02f);
                if (e.isIntra)
                    continue;
                // Against the other frame the number of filled voxels
                // differs: spare indices 0 let most streams still decode.
                const Bytes spare = concat(e.bytes, Bytes(64, 0));
                for (const Frame* ref : {&prev, &other}) {
                    const Bytes& bytes = ref == &prev ? e.bytes : spare;
                    const Decoded d = decode_predictive(bytes, bx, by, bz, &ref->f);
                    const std::optional<ZOVAbrick> want =
                        plain_decode_predictive(bytes, bx, by, bz, *ref);
                    // Both may fail, for instance when the other frame fills more voxels than the
                    // 64 spare indices cover, but they must fail together.
                    ASSERT_EQ(d.status == ZOVA_SUCCESS, want.has_value());
                    if (!want)
                        continue;
                    ASSERT_EQ(std::vector<uint32_t>(d.brick.voxels, d.brick.voxels + 512),
                              std::vector<uint32_t>(want->voxels, want->voxels + 512));
                    // Only streams decoded against the other frame count, so the check at the end
                    // fails if too few of them decode.
                    compared += ref == &other;
                }
            }
        }
    }
    EXPECT_GT(compared, 100);
}
