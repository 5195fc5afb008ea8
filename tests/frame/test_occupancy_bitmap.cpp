// The map rebuilt from a bitmap word by word against the plain walk over
// every cell, for widths that do and do not line up with bitmap words and
// with stray bits past the last cell; the map rebuilt in stretches, as
// decoding jobs do, against the whole-map rebuild.
#include <gtest/gtest.h>
#include <zova/frame.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "frame/occupancy_bitmap.hpp"

namespace {

using Call = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

// About `density` percent of `cells` set, and stray set bits past the last
// cell, which must be ignored.
std::vector<uint32_t> random_bitmap(uint64_t cells, uint32_t density, std::mt19937& rng) {
    // Starting from all ones and clearing bits of real cells leaves the bits past the last cell
    // set. With 30 cells, bits 30 and 31 of the single word stay 1 at any density. Density 0
    // clears all the cells and 100 clears none.
    std::vector<uint32_t> words(zova::bitmap_words(cells), 0xFFFFFFFFu);
    for (uint64_t c = 0; c < cells; c++)
        if (rng() % 100 >= density)
            words[c / 32] &= ~(1u << (c % 32));
    return words;
}

}  // namespace

TEST(OccupancyBitmap, MapFromBitmapMatchesThePlainWalk) {
    // With width 32 or 128, rows start on word boundaries; with 33 the start moves one bit further
    // each row. The 1x1x100 map has 100 cells in four words, leaving 28 stray bits.
    const uint32_t dims[][3] = {{1, 1, 1},   {3, 5, 2},  {32, 2, 2}, {33, 3, 3},
                                {128, 2, 2}, {7, 64, 3}, {40, 1, 5}, {1, 1, 100}};
    // One generator feeds all the cases in turn, so adding or reordering cases changes the bitmaps
    // of those that follow.
    std::mt19937 rng(18);
    for (const auto& d : dims) {
        for (uint32_t density : {0u, 3u, 50u, 100u}) {
            const uint64_t cells = uint64_t{d[0]} * d[1] * d[2];
            const std::vector<uint32_t> words = random_bitmap(cells, density, rng);

            std::vector<uint32_t> wantMap(cells);
            std::vector<Call> wantCalls;
            uint32_t n = 0;
            // The reference: set cells are numbered from 0 in the order of the walk, and the
            // others get the empty marker. The map entry takes n before the recorded call
            // increments it.
            zova::for_each_cell(d[0], d[1], d[2],
                                [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                                    if (words[cell / 32] >> (cell % 32) & 1u) {
                                        wantMap[cell] = n;
                                        wantCalls.emplace_back(n++, bx, by, bz);
                                    } else {
                                        wantMap[cell] = ZOVA_BRICK_IDX_EMPTY;
                                    }
                                });

            ZOVAframe frame;
            ASSERT_EQ(zova_frame_create(&frame, d[0], d[1], d[2]), ZOVA_SUCCESS);
            std::vector<Call> calls;
            const uint32_t count = zova::map_from_bitmap(
                frame, words.data(), [&](uint32_t j, uint32_t bx, uint32_t by, uint32_t bz) {
                    calls.emplace_back(j, bx, by, bz);
                });
            EXPECT_EQ(count, n) << d[0] << "x" << d[1] << "x" << d[2] << " " << density;
            // Compares the order of the calls as well as their contents, so the callback must run
            // in rising brick index.
            EXPECT_EQ(calls, wantCalls) << d[0] << "x" << d[1] << "x" << d[2] << " " << density;
            EXPECT_EQ(std::vector<uint32_t>(frame.map, frame.map + cells), wantMap)
                << d[0] << "x" << d[1] << "x" << d[2] << " " << density;
            zova_frame_destroy(&frame);
        }
    }
}

// Stretches cut at the cells of every `step`-th set bit, as the decoder's jobs
// cut them, rebuild the same map and positions as one whole rebuild, even
// over a map filled with garbage first.
TEST(OccupancyBitmap, MapInStretchesMatchesTheWholeRebuild) {
    const uint32_t dims[][3] = {{1, 1, 1}, {3, 5, 2}, {33, 3, 3}, {128, 2, 2}, {7, 64, 3}};
    std::mt19937 rng(7);
    for (const auto& d : dims) {
        for (uint32_t density : {0u, 3u, 50u, 100u}) {
            for (uint32_t step : {1u, 2u, 5u, 32u}) {
                const uint64_t cells = uint64_t{d[0]} * d[1] * d[2];
                const std::vector<uint32_t> words = random_bitmap(cells, density, rng);

                ZOVAframe whole, parts;
                ASSERT_EQ(zova_frame_create(&whole, d[0], d[1], d[2]), ZOVA_SUCCESS);
                ASSERT_EQ(zova_frame_create(&parts, d[0], d[1], d[2]), ZOVA_SUCCESS);
                std::vector<Call> wantCalls, calls;
                const uint32_t n = zova::map_from_bitmap(
                    whole, words.data(), [&](uint32_t j, uint32_t bx, uint32_t by, uint32_t bz) {
                        wantCalls.emplace_back(j, bx, by, bz);
                    });
                // Must agree with the rebuild although stray bits are set past the last cell. It
                // is an assertion because n determines the stretches below.
                ASSERT_EQ(zova::count_set_cells(words.data(), cells), n);

                // Any cell the stretches fail to write keeps this value and shows up in the map
                // comparison, so empty cells must be written too.
                std::fill_n(parts.map, cells, 12345u);
                // Rounds up, so 30 set bits with step 32 make one stretch and with step 5 make
                // six. An empty bitmap still needs one stretch, because its cells have to be
                // marked empty.
                const uint32_t stretches = n == 0 ? 1 : (n + step - 1) / step;
                // One more entry than there are stretches: the last stays at `cells` and closes
                // the final stretch. Stretch t covers the cells from starts[t] up to, but not
                // including, starts[t + 1].
                std::vector<uint64_t> starts(stretches + 1, cells);
                starts[0] = 0;
                uint32_t located = 0;
                // Asks for the cell of set bit number t * step, counted from 0. With 7 set bits
                // and step 5 these are bits 0 and 5, and the stretches hold 5 and 2 bricks.
                zova::locate_set_cells(
                    words.data(), cells, n == 0 ? 0 : stretches,
                    [&](uint32_t t) { return t * step; },
                    [&](uint32_t t, uint64_t cell) {
                        located++;
                        // Inside a lambda a failed ASSERT returns from the lambda only, so the
                        // search itself goes on.
                        ASSERT_TRUE(words[cell / 32] >> (cell % 32) & 1u);
                        // Stretch 0 keeps its start at cell 0 rather than at the first set bit;
                        // otherwise the empty cells before that bit would not be written.
                        if (t != 0)
                            starts[t] = cell;
                    });
                EXPECT_EQ(located, n == 0 ? 0 : stretches);
                uint32_t total = 0;
                // Stretch t starts numbering at t * step, the number of set bits before it.
                // Running the stretches in rising order lets the collected calls be compared
                // directly with those of the whole rebuild.
                for (uint32_t t = 0; t < stretches; t++)
                    total += zova::map_part_from_bitmap(
                        parts, words.data(), starts[t], starts[t + 1], std::min(t * step, n),
                        [&](uint32_t j, uint32_t bx, uint32_t by, uint32_t bz) {
                            calls.emplace_back(j, bx, by, bz);
                        });
                const auto label = ::testing::Message() << d[0] << "x" << d[1] << "x" << d[2] << " "
                                                        << density << " " << step;
                EXPECT_EQ(total, n) << label;
                EXPECT_EQ(calls, wantCalls) << label;
                EXPECT_EQ(std::vector<uint32_t>(parts.map, parts.map + cells),
                          std::vector<uint32_t>(whole.map, whole.map + cells))
                    << label;
                zova_frame_destroy(&whole);
                zova_frame_destroy(&parts);
            }
        }
    }
}
