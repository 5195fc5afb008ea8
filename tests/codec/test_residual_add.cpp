// The saturating-byte residual add against the channel-by-channel definition,
// for every channel value and every delta, each channel differently.
#include <gtest/gtest.h>

#include "codec/residual_add.hpp"

TEST(ResidualAdd, MatchesThePlainClampForEveryValueAndDelta) {
    for (int32_t d = -255; d <= 255; d++) {
        // Each channel gets another delta and value, so that a mix-up of
        // channels or a carry into the next byte shows.
        const int32_t delta[3] = {d, -d / 2, (d * 7) % 256};
        const zova::PackedDelta packed = zova::pack_delta(delta);
        for (uint32_t c = 0; c < 256; c++) {
            for (uint32_t alpha : {0u, 1u, 0xFFu}) {
                const uint32_t reference = c << 24 | (255 - c) << 16 | (c * 37 % 256) << 8 | alpha;
                const uint32_t want = zova::add_residual_plain(reference, delta);
                ASSERT_EQ(zova::add_residual(reference, packed), want)
                    << "delta " << d << " value " << c << " alpha " << alpha;
                ASSERT_EQ(zova::add_residual_bytes(reference, packed), want)
                    << "delta " << d << " value " << c << " alpha " << alpha;
            }
        }
    }
}
