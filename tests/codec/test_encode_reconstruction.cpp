// The reconstruction the encoders build from their own prediction and
// palette, proved against the plain way: decoding the bytes they wrote.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/intra_encode.hpp"
#include "codec/occupancy_mask.hpp"
#include "codec/predictive_encode.hpp"
#include "codec_support.hpp"

using namespace codec_test;

namespace {

std::vector<uint32_t> voxels_of(const ZOVAbrick& b) {
    return {b.voxels, b.voxels + ZOVA_BRICK_LEN};
}

std::vector<uint64_t> words_of(const zova::BrickMask& m) {
    return {m.w, m.w + 8};
}

// A brick the reconstruction must overwrite in full.
ZOVAbrick poisoned_brick() {
    ZOVAbrick b;
    std::memset(&b, 0xAB, sizeof(b));
    return b;
}

// Compares a built reconstruction with the decoding of `bytes`.
void expect_decoded(const zova::BrickReconstruction& recon, const Decoded& d, const Bytes& bytes) {
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    ASSERT_EQ(d.consumed, bytes.size());
    ASSERT_EQ(voxels_of(*recon.brick), voxels_of(d.brick));
    ASSERT_EQ(words_of(recon.filled), words_of(zova::occupancy_mask(d.brick.voxels)));
}

struct Params {
    uint8_t maxCentroids;
    float cutoff;
};

// Palette sizes and cutoffs from one centroid to exact colours.
const Params kParams[] = {{0, 0.0f}, {1, 0.0f}, {4, 0.02f}, {16, 1.0f}, {255, 0.0f}, {255, 0.05f}};

}  // namespace

TEST(EncodeReconstruction, IntraMatchesDecoding) {
    std::mt19937 rng(7);
    std::vector<ZOVAbrick> bricks;
    bricks.push_back(empty_brick());
    ZOVAbrick one = empty_brick();
    one.voxels[idx(7, 7, 7)] = rgba(1, 2, 3, 0x40);
    bricks.push_back(one);
    ZOVAbrick full;
    for (uint32_t& v : full.voxels)
        v = rgba(200, 100, 50);
    bricks.push_back(full);
    for (uint32_t density : {3u, 30u, 70u, 100u}) {
        for (uint32_t levels : {2u, 6u, 256u}) {
            ZOVAbrick b = empty_brick();
            for (uint32_t& v : b.voxels) {
                // Odd alphas and colour bits under a zero alpha: the decoder
                // keeps neither.
                if (rng() % 100 < density)
                    v = (random_colour(rng, levels) & ~0xFFu) | (1 + rng() % 255);
                else if (rng() % 4 == 0)
                    v = random_colour(rng) & ~0xFFu;
            }
            bricks.push_back(b);
        }
    }
    for (const ZOVAbrick& b : bricks) {
        for (const Params& p : kParams) {
            Writer w;
            ZOVAbrick built = poisoned_brick();
            zova::BrickReconstruction recon{&built, {}};
            ASSERT_EQ(zova::encode_intra(&b, &w.w, p.maxCentroids, p.cutoff, &recon), ZOVA_SUCCESS);
            const Bytes bytes = w.bytes();
            ASSERT_EQ(bytes, encode_intra(b, p.maxCentroids, p.cutoff));
            expect_decoded(recon, decode_intra(bytes), bytes);
        }
    }
}

namespace {

// The occupied bricks of a 3 x 3 x 3 frame.
std::vector<ZOVAbrick*> bricks_of(const Frame& f) {
    std::vector<ZOVAbrick*> bricks;
    for (uint32_t cell = 0; cell < 27; cell++)
        if (ZOVAbrick* b = zova_frame_get_brick(&f.f, cell % 3, cell / 3 % 3, cell / 9))
            bricks.push_back(b);
    return bricks;
}

// A previous frame as a reconstruction holds it (filled voxels with alpha
// 255, some empty ones with colour bits left) or, with `oddAlphas`, with
// other alphas, which the encoder may not build directly; and the current
// frame, the previous one moved by a small vector with voxels added,
// removed and recoloured.
struct Scene {
    Frame prev{3, 3, 3};
    Frame cur{3, 3, 3};
    std::vector<zova::BrickMask> prevMasks;

    Scene(std::mt19937& rng, bool oddAlphas) {
        const uint32_t density = 20 + rng() % 70;
        for (int64_t z = 0; z < 24; z++)
            for (int64_t y = 0; y < 24; y++)
                for (int64_t x = 0; x < 24; x++)
                    if ((x + 2 * y + z) % 7 < 4 && rng() % 100 < density) {
                        const uint32_t alpha = oddAlphas ? 1 + rng() % 255 : 0xFF;
                        // Some black voxels, which borrow a list colour.
                        const uint32_t colour = rng() % 16 == 0 ? 0 : random_colour(rng, 6);
                        prev.set(x, y, z, (colour & ~0xFFu) | alpha);
                    }
        for (ZOVAbrick* b : bricks_of(prev))
            for (uint32_t& v : b->voxels)
                if (!zova::is_filled(v) && rng() % 8 == 0)
                    v = random_colour(rng) & ~0xFFu;
        const auto mx = static_cast<int64_t>(rng() % 5) - 2;
        const auto my = static_cast<int64_t>(rng() % 3) - 1;
        const auto mz = static_cast<int64_t>(rng() % 3) - 1;
        move_and_disturb(prev, cur, mx, my, mz, rng, true);
        prevMasks.resize(prev.f.bricksCap);
        for (ZOVAbrick* b : bricks_of(prev))
            prevMasks[b - prev.f.bricks] = zova::occupancy_mask(b->voxels);
    }
};

}  // namespace

TEST(EncodeReconstruction, PredictiveMatchesDecoding) {
    std::mt19937 rng(18);
    int predictive = 0, intra = 0, undecodable = 0;
    for (int t = 0; t < 24; t++) {
        const Scene scene(rng, t % 4 == 3);
        for (uint32_t mode :
             {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
            const Params& p = kParams[rng() % std::size(kParams)];
            for (uint32_t cell = 0; cell < 27; cell++) {
                const uint32_t bx = cell % 3, by = cell / 3 % 3, bz = cell / 9;
                const ZOVAbrick* b = zova_frame_get_brick(&scene.cur.f, bx, by, bz);
                if (b == nullptr)
                    continue;
                Writer plain;
                uint8_t isIntra = 0xEE;
                ASSERT_EQ(zova_brick_encode_predictive(b, bx, by, bz, &plain.w, &scene.prev.f, mode,
                                                       p.maxCentroids, p.cutoff, &isIntra),
                          ZOVA_SUCCESS);
                const Bytes bytes = plain.bytes();
                const Decoded d = isIntra ? decode_intra(bytes)
                                          : decode_predictive(bytes, bx, by, bz, &scene.prev.f);

                Writer w;
                ZOVAbrick built = poisoned_brick();
                zova::BrickReconstruction recon{&built, {}};
                uint8_t builtIntra = 0xEE;
                ZOVAerror status = ZOVA_SUCCESS;
                const std::string log = zova_test::output_of([&] {
                    status = zova::encode_predictive(b, bx, by, bz, &w.w, &scene.prev.f,
                                                     scene.prevMasks.data(), mode, p.maxCentroids,
                                                     p.cutoff, &builtIntra, &recon);
                });
                ASSERT_EQ(builtIntra, isIntra);
                ASSERT_EQ(w.bytes(), bytes);
                // Odd alphas can leave more voxels filled than the brick has
                // assignments: building fails just as decoding does.
                ASSERT_EQ(status, d.status);
                ASSERT_EQ(log, d.log);
                if (d.status != ZOVA_SUCCESS) {
                    undecodable++;
                    continue;
                }
                expect_decoded(recon, d, bytes);
                (isIntra ? intra : predictive)++;
            }
        }
    }
    EXPECT_GT(predictive, 300);
    EXPECT_GT(intra, 50);
    EXPECT_GT(undecodable, 0);
}
