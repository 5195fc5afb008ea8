// zova_encoder_create refuses what the header or the codecs cannot hold,
// before the output file is created or replaced.
#include <gtest/gtest.h>
#include <zova/encoder.h>

#include <cmath>
#include <limits>
#include <string>

#include "container/file_fixture.hpp"
#include "support/log_capture.hpp"

using namespace zova_test;

namespace {

// Checks which arguments zova_encoder_create refuses and which it takes. The struct starts as a
// full set of valid arguments, and each refusal case changes it just enough to break one rule. The
// loop runs each case against the path of a finished file and the path of an absent one. The call
// must return the invalid-arguments error, log exactly the expected line, leave the encoder record
// zero and leave both paths as they were. A second test creates encoders with values at or near
// the limits and expects success.
struct CreateArgs {
    uint64_t width = 16, height = 16, depth = 16;
    float framerate = 30.0f;
    // Qualified because inside the struct the plain name params means this member, not the helper
    // function.
    ZOVAencodingParams params = zova_test::params(30);
    bool nullPath = false, emptyPath = false;
};

}  // namespace

TEST(EncoderArguments, RefusedBeforeTheFileIsTouched) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The sizes must be checked as 64-bit values: 2^32 + 8 cut to 32 bits would be 8, which is a
    // valid depth.
    const std::string dims = "a non-zero multiple of 8 that fits in 32 bits";
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; kNaN and kInf
        // are compile-time constants, so they can be read without a capture.
        void (*change)(CreateArgs&);
        std::string message;
    } cases[] = {
        {"width 0", [](CreateArgs& a) { a.width = 0; }, "width must be " + dims},
        {"width 12", [](CreateArgs& a) { a.width = 12; }, "width must be " + dims},
        {"height 2^35", [](CreateArgs& a) { a.height = 1ull << 35; }, "height must be " + dims},
        {"depth 2^32", [](CreateArgs& a) { a.depth = 1ull << 32; }, "depth must be " + dims},
        {"depth 2^32 + 8", [](CreateArgs& a) { a.depth = (1ull << 32) + 8; },
         "depth must be " + dims},
        {"2^32 cells",
         [](CreateArgs& a) {
             // 65536 by 65536 by 1 cells is exactly 2^32. Each side alone is a valid multiple of
             // 8, so only the check on the product can refuse it.
             a.width = 8 * 65536;
             a.height = 8 * 65536;
             a.depth = 8;
         },
         "width, height and depth give 2^32 or more brick cells"},
        {"framerate NaN", [](CreateArgs& a) { a.framerate = kNaN; },
         "framerate must be finite and above 0"},
        {"framerate inf", [](CreateArgs& a) { a.framerate = kInf; },
         "framerate must be finite and above 0"},
        {"framerate -inf", [](CreateArgs& a) { a.framerate = -kInf; },
         "framerate must be finite and above 0"},
        {"framerate 0", [](CreateArgs& a) { a.framerate = 0.0f; },
         "framerate must be finite and above 0"},
        {"framerate -1", [](CreateArgs& a) { a.framerate = -1.0f; },
         "framerate must be finite and above 0"},
        {"cutoff NaN", [](CreateArgs& a) { a.params.vqRangeCutoff = kNaN; },
         "vqRangeCutoff must be between 0.0 and 1.0"},
        {"cutoff -0.01", [](CreateArgs& a) { a.params.vqRangeCutoff = -0.01f; },
         "vqRangeCutoff must be between 0.0 and 1.0"},
        {"cutoff 1.5", [](CreateArgs& a) { a.params.vqRangeCutoff = 1.5f; },
         "vqRangeCutoff must be between 0.0 and 1.0"},
        {"motion vectors 3", [](CreateArgs& a) { a.params.motionVectors = 3; },
         "motionVectors must be 0 (off), 1 (fast) or 2 (full)"},
        {"null path", [](CreateArgs& a) { a.nullPath = true; }, "outputPath is null"},
        {"empty path", [](CreateArgs& a) { a.emptyPath = true; }, "outputPath is empty"},
    };
    // A finished file already at the path stays as it was; a missing one is not made.
    const EncodedClip existing("existing.zova", 2, 2, params(30));
    const auto before = read_all(existing.path);
    const std::string missing = temp_path("never_made.zova");
    for (const auto& c : cases) {
        for (const std::string& path : {existing.path, missing}) {
            // A file left by an earlier run would make the fopen check below fail.
            std::remove(missing.c_str());
            CreateArgs a;
            c.change(a);
            const char* outputPath = a.nullPath ? nullptr : a.emptyPath ? "" : path.c_str();
            ZOVAencoder enc;
            // The non-zero fill means that the zero check below passes only if the call itself
            // cleared the record.
            std::memset(&enc, 0x5A, sizeof(enc));
            // Comparing the message as well as the status catches a case that is refused for some
            // other reason than the one it names.
            EXPECT_EQ(output_of([&] {
                          EXPECT_EQ(zova_encoder_create(&enc, a.width, a.height, a.depth,
                                                        a.framerate, a.params, {}, outputPath),
                                    ZOVA_ERROR_INVALID_ARGUMENTS)
                              << c.name;
                      }),
                      error_line("invalid argument - " + c.message))
                << c.name;
            const ZOVAencoder zero{};
            EXPECT_EQ(0, std::memcmp(&enc, &zero, sizeof(enc))) << c.name;
            EXPECT_EQ(read_all(existing.path), before) << c.name;
            EXPECT_EQ(std::fopen(missing.c_str(), "rb"), nullptr) << c.name;
        }
    }
}

TEST(EncoderArguments, BoundsAreAccepted) {
    // A side of 8 is the smallest non-zero multiple of 8, and cutoffs 0.0 and 1.0 are the
    // inclusive ends of the range. The three rows also cover each motion vector mode once.
    const struct {
        uint64_t width, height, depth;
        float framerate;
        uint32_t gop, mv;
        float cutoff;
    } cases[] = {
        {8, 8, 8, 1e-6f, 0, ZOVA_MOTION_VECTORS_OFF, 0.0f},  // GOP 0 stays accepted
        {8, 16, 24, 1e30f, 1, ZOVA_MOTION_VECTORS_FULL, 1.0f},
        {8 * 65535, 8, 8, 30.0f, 3, ZOVA_MOTION_VECTORS_FAST, 0.5f},
    };
    for (const auto& c : cases) {
        ZOVAencodingParams p = params(c.gop, c.mv);
        p.vqRangeCutoff = c.cutoff;
        ZOVAencoder enc;
        ASSERT_EQ(zova_encoder_create(&enc, c.width, c.height, c.depth, c.framerate, p, {},
                                      temp_path("bounds.zova").c_str()),
                  ZOVA_SUCCESS)
            << c.width << " " << c.framerate;
        // No frame is encoded; the encoder is ended here before the next case uses the same path.
        zova_encoder_abort(&enc);
    }
}
