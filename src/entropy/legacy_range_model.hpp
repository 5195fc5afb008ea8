// The model of a version 1.0 range-coded stream and the two lookups its
// decoder makes per symbol, kept fast: division by the frequency total is a
// multiplication by an exact reciprocal, and the symbol search starts from a
// table of the symbol at the start of each of 2048 value buckets.
// tests/entropy proves both against plain division and the plain binary search.
#pragma once

#include <cstdint>

namespace zova::legacy_rc {

inline constexpr uint32_t kSymbols = 257;
inline constexpr uint32_t kEndSymbol = 256;
inline constexpr uint32_t kCumulativeSlots = kSymbols + 1;
inline constexpr uint32_t kBucketBits = 11;

// Exact floor(n / d) for any 64-bit n and 1 <= d < 2^24: with
// m = ceil(2^88 / d), floor(n * m / 2^88) errs by less than n / 2^88 < 1 / d,
// which cannot carry the quotient past the next integer.
struct Reciprocal {
    uint64_t high = 0, low = 0;  // m = high * 2^64 + low

    Reciprocal() = default;
    explicit Reciprocal(uint32_t d) {
        const unsigned __int128 m = ((static_cast<unsigned __int128>(1) << 88) - 1) / d + 1;
        high = static_cast<uint64_t>(m >> 64);
        low = static_cast<uint64_t>(m);
    }
    uint64_t divide(uint64_t n) const {
        const unsigned __int128 upper = static_cast<unsigned __int128>(n) * high;
        const uint64_t lowCarry =
            static_cast<uint64_t>((static_cast<unsigned __int128>(n) * low) >> 64);
        return static_cast<uint64_t>((upper + lowCarry) >> 24);
    }
};

// min(n / range, total) for range >= 1 and total * range < 2^64, given
// inverse = 1 / range in double precision (taken as soon as the range is
// known, off the path through the code). Every value at or above the total
// decodes to the end symbol, so only quotients below 2^24 are needed, and
// n * inverse gets those to within one.
inline uint64_t value_at_most(uint64_t n, uint64_t range, double inverse, uint64_t total) {
    if (n >= total * range)
        return total;
    auto q = static_cast<uint64_t>(static_cast<double>(n) * inverse);
    while (q * range > n)
        q--;
    while ((q + 1) * range <= n)
        q++;
    return q;
}

struct Model {
    uint64_t cumulative[kCumulativeSlots];  // sums that do not wrap
    uint32_t total;                         // cumulative[257], above 0
    Reciprocal byTotal;
    // bucket[b]: the symbol of the value b << bucketShift.
    uint32_t bucketShift;
    uint16_t bucket[1u << kBucketBits];
};

// Fills the reciprocal and the buckets of a model whose cumulative table and
// total are set.
inline void finish_model(Model* m) {
    m->byTotal = Reciprocal(m->total);
    const uint32_t bits = 32 - static_cast<uint32_t>(__builtin_clz(m->total));
    m->bucketShift = bits > kBucketBits ? bits - kBucketBits : 0;
    uint32_t s = 0;
    for (uint64_t b = 0; b < (uint64_t{1} << kBucketBits); b++) {
        const uint64_t value = b << m->bucketShift;
        while (s < kEndSymbol && m->cumulative[s + 1] <= value)
            s++;
        m->bucket[b] = static_cast<uint16_t>(s);
    }
}

// The largest symbol from 1 to 256 whose cumulative is at or below value, or
// 0 below cumulative[1].
inline uint32_t search_symbol(const Model& m, uint64_t value) {
    if (value >= m.total)
        return kEndSymbol;
    uint32_t s = m.bucket[value >> m.bucketShift];
    while (m.cumulative[s + 1] <= value)
        s++;
    return s;
}

}  // namespace zova::legacy_rc
