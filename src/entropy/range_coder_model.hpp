// Constants and the static frequency model of the range coder. The GPU range
// decode shader uses the same values under the same names, so they live here
// and nowhere else.
#pragma once

#include <cstdint>

namespace zova::rc {

inline constexpr uint32_t STATE_BITS = 32;  // width of low, range and code
inline constexpr uint32_t PROB_BITS = 16;   // width of frequencies and of the total
inline constexpr uint32_t DIGIT_BITS = 8;   // one output digit is one byte
inline constexpr uint32_t TOP_BITS = STATE_BITS - DIGIT_BITS;
inline constexpr uint32_t MAX_RANGE = 0xFFFFFFFFu;              // initial range
inline constexpr uint32_t MIN_RANGE = 0xFFFFu;                  // at or below: cut back
inline constexpr uint32_t TOP = (uint32_t{1} << TOP_BITS) - 1;  // top digit settled above this
inline constexpr uint32_t MAX_SYMBOLS = 65535;                  // bound of the frequency total
inline constexpr uint32_t NUM_SYMBOLS = 257;                    // bytes 0..255 and the end mark
// The end-of-group symbol; the shader calls it EOF, a name C++ keeps for stdio.
inline constexpr uint32_t EOF_SYMBOL = 256;

// Stream layout: frequencies, group count, group table, coded groups.
inline constexpr uint64_t FREQ_TABLE_BYTES = 2 * NUM_SYMBOLS;   // 514
inline constexpr uint64_t HEADER_BYTES = FREQ_TABLE_BYTES + 4;  // 518
inline constexpr uint64_t GROUP_ENTRY_BYTES = 16;               // u64 offset, u64 length
inline constexpr uint32_t FLUSH_BYTES = 4;                      // final low, per group

static_assert(MAX_SYMBOLS == MIN_RANGE, "a normalised range must hold the whole total");

// One model per payload, shared read-only by every group. Only `freq` is
// stored in a stream; the rest is rebuilt from it by finish_model().
struct Model {
    uint16_t freq[NUM_SYMBOLS];
    uint16_t cumulative[NUM_SYMBOLS + 1];  // sums taken modulo 2^16, like the stream's readers
    uint16_t total;                        // cumulative[NUM_SYMBOLS]
    // The 16-bit sums did not wrap: cumulative rises monotonically and every
    // sub-range lies inside [0, total). Always true for tables this coder builds.
    bool monotone;
    // ceil(2^48 / total): range / total == (range * reciprocal) >> 48 for
    // every 32-bit range and every total from 1 to 65535. 0 when total is 0.
    uint64_t reciprocal;
    // cumulative[s] | freq[s] << 16, so the encoder fetches both at once.
    uint32_t packed[NUM_SYMBOLS];
};

// Rebuilds cumulative, total, monotone, reciprocal and packed from freq.
void finish_model(Model* model);

// Adds the number of times each byte value occurs in data to counts.
void count_bytes(const uint8_t* data, uint64_t size, uint64_t counts[256]);

// Scales byte counts over `length` input bytes into a finished model: each
// count divided by d = (length + 65535) / 65535, occurring bytes and the end
// mark kept at 1 or more. When that sum would exceed MAX_SYMBOLS, the excess
// is taken one unit at a time from the largest frequency (lowest symbol on a
// tie), which keeps every occurring symbol at 1 or more.
void scale_counts(const uint64_t counts[256], uint64_t length, Model* model);

// Exact 32-bit quotient by the model's total, without a division.
inline uint32_t divide_by_total(const Model& model, uint32_t range) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(range) * model.reciprocal) >> 48);
}

// Finishes normalisation digit by digit: while low and low + range agree in
// their top digit, or the range is at most MIN_RANGE (first cut back to the
// next 64 KiB step of low), one digit is shifted out and digit(low) is told
// before the shift. With a non-zero range this ends after at most three
// shifts: each one grows the range by a digit until it is above MIN_RANGE
// with its top digit open. Always inlined, so that `digit` is inlined into
// the caller's build too (see range_decode_avx2.cpp).
template <class Digit>
__attribute__((always_inline)) inline void normalise(uint32_t& low, uint32_t& range, Digit digit) {
    for (;;) {
        if ((low ^ (low + range)) > TOP) {
            if (range > MIN_RANGE)
                return;
            range = (0u - low) & MIN_RANGE;
        }
        digit(low);
        low <<= DIGIT_BITS;
        range <<= DIGIT_BITS;
    }
}

// The digits that agree in low and low + range, all shifted out at once by
// the fast paths: (low << 8k) ^ ((low + range) << 8k) is the XOR shifted, so
// these k shifts are exactly the loop's first k. Needs range != 0.
inline uint32_t settled_digits(uint32_t low, uint32_t range) {
    return static_cast<uint32_t>(__builtin_clz(low ^ (low + range))) / DIGIT_BITS;
}

}  // namespace zova::rc
