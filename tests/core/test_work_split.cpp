/*
 * Checks that WorkSplit cuts an item count into contiguous jobs of at most 32 whose sizes differ
 * by at most one, larger ones first.
 */
#include <gtest/gtest.h>

#include "core/work_split.hpp"

TEST(WorkSplit, JobsOfAtMost32BalancedWithinOne) {
    const struct {
        uint32_t items;
        std::vector<uint32_t> counts;
    } cases[] = {
        {0, {}}, {1, {1}}, {32, {32}}, {33, {17, 16}}, {64, {32, 32}}, {65, {22, 22, 21}},
    };
    for (const auto& c : cases) {
        const zova::WorkSplit split(c.items);
        ASSERT_EQ(split.jobs, c.counts.size()) << c.items;
        uint32_t next = 0;
        for (uint32_t t = 0; t < split.jobs; t++) {
            // 65 items give jobs starting at 0, 22 and 44.
            EXPECT_EQ(split.first(t), next);
            EXPECT_EQ(split.count(t), c.counts[t]);
            next += split.count(t);
        }
        EXPECT_EQ(next, c.items);
    }
}
