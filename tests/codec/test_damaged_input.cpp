/*
 * Feeds cut and corrupted brick encodings to the intra, lossless and predictive decoders and
 * checks how they fail. The fixture encodes bricks of one small scene before each test and keeps
 * the streams with their brick positions. One test cuts each stream at every length, where only a
 * read error is accepted; the other flips bits or overwrites the stream, where success is accepted
 * too. Both decode through one helper that picks the decoder by kind and gives predictive streams
 * the previous frame they were encoded against.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codec_support.hpp"

using namespace codec_test;
using zova_test::error_line;

namespace {

enum class Kind { Intra, Lossless, Predictive };

// The brick position matters only to predictive decoding, which uses it together with the previous
// frame.
struct Sample {
    Kind kind;
    Bytes bytes;
    uint32_t bx, by, bz;
};

// Valid encodings of every kind, from a coloured shell and a moved copy.
class DamagedInput : public testing::Test {
  protected:
    void SetUp() override {
        for (int z = 0; z < 24; z++)
            for (int y = 0; y < 24; y++)
                for (int x = 0; x < 24; x++) {
                    const double r = std::hypot(x - 11.5, y - 12.0, z - 12.5);
                    if (r >= 7.0 && r < 9.0)
                        prev_.set(x, y, z, rgba(10 * x, 10 * y, 10 * z));
                    // The same shell shifted by +1 in x and -1 in z, with red raised by 3, so the
                    // frames differ in both motion and colour.
                    const double s = std::hypot(x - 12.5, y - 12.0, z - 11.5);
                    if (s >= 7.0 && s < 9.0)
                        cur_.set(x, y, z, rgba(10 * x + 3, 10 * y, 10 * z));
                }
        for (uint32_t bz = 0; bz < 3; bz++)
            for (uint32_t by = 0; by < 3; by++)
                for (uint32_t bx = 0; bx < 3; bx++) {
                    const ZOVAbrick* b = zova_frame_get_brick(&cur_.f, bx, by, bz);
                    if (b == nullptr)
                        continue;
                    // Six bricks of each kind are plenty: every length of each
                    // is tried, and each capture of the log costs a file.
                    if (count(Kind::Intra) < 6) {
                        samples_.push_back({Kind::Intra, encode_intra(*b, 255, 0.05f), bx, by, bz});
                        samples_.push_back({Kind::Lossless, encode_lossless(*b), bx, by, bz});
                    }
                    Writer w;
                    uint8_t isIntra = 0;
                    ASSERT_EQ(zova_brick_encode_predictive(b, bx, by, bz, &w.w, &prev_.f,
                                                           ZOVA_MOTION_VECTORS_FAST, 255, 0.05f,
                                                           &isIntra),
                              ZOVA_SUCCESS);
                    // The encoder may fall back to intra for a brick, so the loop keeps visiting
                    // bricks after the other two kinds have their six.
                    if (!isIntra && count(Kind::Predictive) < 6)
                        samples_.push_back({Kind::Predictive, w.bytes(), bx, by, bz});
                }
        // A fatal failure in SetUp keeps the test body from running, so neither test can pass with
        // too few predictive samples.
        ASSERT_EQ(count(Kind::Predictive), 6u);
    }

    size_t count(Kind kind) const {
        return std::count_if(samples_.begin(), samples_.end(),
                             [&](const Sample& s) { return s.kind == kind; });
    }

    Decoded decode(const Sample& s, const Bytes& bytes) const {
        switch (s.kind) {
            case Kind::Intra:
                return decode_intra(bytes);
            case Kind::Lossless:
                return decode_lossless(bytes);
            default:
                return decode_predictive(bytes, s.bx, s.by, s.bz, &prev_.f);
        }
    }

    Frame prev_{3, 3, 3};
    Frame cur_{3, 3, 3};
    std::vector<Sample> samples_;
};

}  // namespace

TEST_F(DamagedInput, EveryTruncationIsAReadError) {
    for (const Sample& s : samples_) {
        // The whole stream has to decode first, or a read error on a cut copy would prove nothing
        // about the cut.
        ASSERT_EQ(decode(s, s.bytes).status, ZOVA_SUCCESS);
        for (size_t len = 0; len < s.bytes.size(); len++) {
            const Decoded d = decode(s, Bytes(s.bytes.begin(), s.bytes.begin() + len));
            ASSERT_EQ(d.status, ZOVA_ERROR_FILE_READ) << len;
            ASSERT_EQ(d.log, error_line("trying to read past end of buffer"));
            ASSERT_LE(d.consumed, len);
        }
    }
}

TEST_F(DamagedInput, FlippedBitsAndNoiseFailCleanly) {
    std::mt19937 rng(99);
    for (const Sample& s : samples_) {
        for (int t = 0; t < 200; t++) {
            Bytes bytes = s.bytes;
            // Ten of the 200 rounds replace every byte; the other 190 flip one to three bits. The
            // same bit may be picked twice and so restored, which is one reason success must be
            // allowed below.
            if (t % 20 == 0) {
                for (uint8_t& b : bytes)
                    b = static_cast<uint8_t>(rng());  // pure noise
            } else {
                for (int flips = 1 + rng() % 3; flips > 0; flips--)
                    bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            const Decoded d = decode(s, bytes);
            ASSERT_TRUE(d.status == ZOVA_SUCCESS || d.status == ZOVA_ERROR_INVALID_INPUT ||
                        d.status == ZOVA_ERROR_FILE_READ)
                << d.status;
            ASSERT_LE(d.consumed, bytes.size());
            // Failures print exactly one line.
            if (d.status == ZOVA_SUCCESS)
                ASSERT_EQ(d.log, "");
            else
                ASSERT_EQ(std::count(d.log.begin(), d.log.end(), '\n'), 1) << d.log;
        }
    }
}
