// The version 1.0 decoder's fast lookups against their plain definitions:
// division by the frequency total, and the symbol search.
#include <gtest/gtest.h>

#include <random>

#include "entropy/legacy_range_model.hpp"

namespace {

using zova::legacy_rc::Model;

TEST(LegacyRangeFastPath, ReciprocalDivisionIsExact) {
    std::mt19937_64 rng(5);
    // Powers of two and their neighbours, up to 2^24 - 1, the largest total used here.
    std::vector<uint32_t> divisors{1,
                                   2,
                                   3,
                                   7,
                                   255,
                                   256,
                                   257,
                                   65535,
                                   65536,
                                   65537,
                                   1000003,
                                   (1u << 24) - 1,
                                   (1u << 24) - 2,
                                   (1u << 23) + 1};
    for (int i = 0; i < 200; i++)
        divisors.push_back(1 + static_cast<uint32_t>(rng() % ((1u << 24) - 1)));
    for (uint32_t d : divisors) {
        const zova::legacy_rc::Reciprocal r(d);
        std::vector<uint64_t> numerators{0,
                                         1,
                                         d - 1u,
                                         d,
                                         d + 1u,
                                         UINT64_MAX,
                                         UINT64_MAX - 1,
                                         uint64_t{1} << 63,
                                         ((uint64_t{1} << 40) - 1) * ((1u << 24) - 1)};
        // Multiples and their neighbours near the top, where rounding would show.
        const uint64_t top = UINT64_MAX / d;
        // For d = 7 and q = 12345 the numerators are 86415, 86414 and 86421, with quotients 12345,
        // 12344 and 12345. For the top quotient the last sum may wrap past 2^64, which does no
        // harm because the expected value is taken from the same wrapped number.
        for (uint64_t q : {top, top - 1, top / 2, uint64_t{12345}}) {
            numerators.push_back(q * d);
            numerators.push_back(q * d - 1);
            numerators.push_back(q * d + d - 1);
        }
        // The random shift spreads the numerators over all magnitudes; unshifted values would
        // nearly all be close to 2^64.
        for (int i = 0; i < 200; i++)
            numerators.push_back(rng() >> (rng() % 64));
        for (uint64_t n : numerators)
            ASSERT_EQ(r.divide(n), n / d) << n << " / " << d;
    }
}

TEST(LegacyRangeFastPath, ValueDivisionIsExactBelowTheTotal) {
    std::mt19937_64 rng(13);
    for (int i = 0; i < 200000; i++) {
        const uint64_t total = 1 + rng() % ((1u << 24) - 1);
        // Ranges as the decoder holds them: at least 2^24 - 1 after
        // normalisation, at most 2^40 - 1; and a few small ones.
        const uint64_t range = i % 10 == 0
                                   ? 1 + rng() % 1000
                                   : (1u << 24) - 1 + rng() % ((uint64_t{1} << 40) - (1u << 24));
        // Total stays below 2^24 and range below 2^40, so the product fits in 64 bits. A numerator
        // below it has a quotient below the total.
        const uint64_t limit = total * range;
        // Left unreduced on even passes, so that many quotients exceed the total and must be
        // capped to it.
        uint64_t n = rng();
        if (i % 2)
            n %= limit;  // mostly quotients below the total
        // Moves n to the first or last numerator of its quotient, where a rounded reciprocal is
        // most likely to be off by one. With range 10, 57 becomes 50 or 59.
        if (i % 7 == 0)
            n = (n / range) * range + (i % 14 == 0 ? 0 : range - 1);  // quotient boundaries
        // Computed after the adjustments above, so it always describes the n that is passed in.
        const uint64_t expected = std::min(n / range, total);
        ASSERT_EQ(zova::legacy_rc::value_at_most(n, range, 1.0 / static_cast<double>(range), total),
                  expected)
            << n << " / " << range << " at most " << total;
    }
}

// The search of the definition: 0 below cumulative[1], else a binary search
// between 1 and 257.
uint32_t plain_search(const Model& m, uint64_t value) {
    if (value < m.cumulative[1])
        return 0;
    // cumulative[257] is never read, so a value at or above the total gives 256.
    uint32_t lower = 1, upper = 257;
    while (upper - lower > 1) {
        const uint32_t mid = (lower + upper) / 2;
        if (value < m.cumulative[mid])
            upper = mid;
        else
            lower = mid;
    }
    return lower;
}

TEST(LegacyRangeFastPath, SearchMatchesTheBinarySearch) {
    std::mt19937_64 rng(9);
    for (int table = 0; table < 300; table++) {
        Model m{};
        m.cumulative[0] = 0;
        const int shape = table % 3;  // sparse, dense, one huge symbol
        for (uint32_t s = 0; s < 257; s++) {
            uint64_t f = 0;
            if (shape == 0)
                f = rng() % 9 == 0 ? rng() % 1000 : 0;
            else if (shape == 1)
                f = 1 + rng() % 50;
            else
                f = s == static_cast<uint32_t>(table % 257) ? (1u << 23) : rng() % 2;
            // The end symbol gets 1 to 3 whatever the shape, so the total is never 0, even for a
            // sparse table.
            if (s == 256)
                f = 1 + f % 3;
            m.cumulative[s + 1] = m.cumulative[s] + f;
        }
        const uint64_t total = m.cumulative[257];
        m.total = static_cast<uint32_t>(total);
        // Works from the model alone, so the sums and the total must be in place first, and it
        // must run before the searches below.
        zova::legacy_rc::finish_model(&m);
        for (int i = 0; i < 400; i++) {
            // The first 300 values lie between 0 and the total inclusive. The rest are mostly
            // beyond it, where both searches must settle on the end symbol.
            const uint64_t value = i < 300 ? rng() % (total + 1) : total + (rng() >> (rng() % 64));
            ASSERT_EQ(zova::legacy_rc::search_symbol(m, value), plain_search(m, value))
                << "table " << table << " value " << value;
        }
        // Exact boundaries show an off-by-one error. They also cover empty symbols: with sums 0,
        // 5, 5, 9 the value 5 belongs to symbol 2, because symbol 1 has no width.
        for (uint32_t s = 0; s <= 257; s++)
            ASSERT_EQ(zova::legacy_rc::search_symbol(m, m.cumulative[s]),
                      plain_search(m, m.cumulative[s]));
    }
}

}  // namespace
