// The one rule for the frames a decoder that keeps a frame decodes to reach
// frame k: on from the held frame only when it lies in k's group of pictures
// before k.
#include <gtest/gtest.h>

#include "container/decode_plan.hpp"

namespace {

TEST(DecodePlan, FirstFrameToDecode) {
    struct Case {
        const char* name;
        int64_t iFrame;
        uint64_t k;
        int64_t held;
        uint64_t first;
    } const cases[] = {
        {"nothing held: from the I-frame", 4, 6, -1, 4},
        {"the frame before k held: k alone", 4, 6, 5, 6},
        {"the I-frame held: on from it", 4, 6, 4, 5},
        {"k held: nothing", 4, 6, 6, 7},
        {"an I-frame k held: nothing", 6, 6, 6, 7},
        {"a frame of the group before held", 4, 6, 3, 4},
        {"a frame after k held", 4, 6, 8, 4},
        {"k is an I-frame, the frame before held", 6, 6, 5, 6},
        {"frame 0 alone", 0, 0, -1, 0},
        {"no I-frame: from frame 0", -1, 3, -1, 0},
        {"no I-frame, a frame before k held", -1, 3, 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zova::first_frame_to_decode(c.iFrame, c.k, c.held), c.first) << c.name;
}

}  // namespace
