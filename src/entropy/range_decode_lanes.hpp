// The group decoder's lanes: decoded side by side, unchecked while their
// bytes last. Compiled once per level (plain, range_decode_avx2.cpp and, with
// vector lanes, range_decode_avx512.cpp), so everything here is internal to
// the file that includes it; the level is chosen at run time.
#pragma once

#include <algorithm>
#include <cstring>

#include "core/log.hpp"
#include "entropy/range_coder_group.hpp"
#include "entropy/range_coder_messages.hpp"

namespace zova::rc {

namespace {

// The largest symbol from 1 to 256 whose cumulative is at or below value, or 0
// below cumulative[1]. Needed as such only when the table's sums wrapped and
// the cumulative table is not monotone.
inline uint32_t search_symbol(const Model& model, uint32_t value) {
    if (value < model.cumulative[1])
        return 0;
    uint32_t lower = 1;
    uint32_t upper = NUM_SYMBOLS;
    while (upper - lower > 1) {
        const uint32_t mid = (lower + upper) / 2;
        if (model.cumulative[mid] > value)
            upper = mid;
        else
            lower = mid;
    }
    return lower;
}

// The four coded bytes from pos, most significant first; bytes past the
// group's coded length read as 0.
inline uint32_t peek4(const uint8_t* coded, uint64_t pos, uint64_t codedLength) {
    if (pos + 4 <= codedLength) {
        uint32_t v;
        std::memcpy(&v, coded + pos, sizeof(v));
        return __builtin_bswap32(v);
    }
    uint32_t v = 0;
    for (uint64_t i = pos; i < pos + 4; i++)
        v = v << DIGIT_BITS | (i < codedLength ? coded[i] : 0);
    return v;
}

enum class Step { more, done, zero_range, early_end, overrun };

// The decoding state of one group.
struct Lane {
    const uint8_t* coded = nullptr;
    uint64_t codedLength = 0;
    uint8_t* out = nullptr;
    uint64_t outLength = 0;
    uint64_t produced = 0;
    // Counts every byte taken, also those past the end; it cannot come near
    // wrapping since each symbol takes at most three.
    uint64_t pos = 4;
    uint32_t low = 0;
    uint32_t range = MAX_RANGE;
    uint32_t code = 0;

    Lane() = default;
    explicit Lane(const DecodeJob& job)
        : coded(job.coded),
          codedLength(job.codedLength),
          out(job.out),
          outLength(job.outLength),
          code(peek4(job.coded, 0, job.codedLength)) {}
};

// Decodes one symbol of a lane.
template <bool kMonotone>
__attribute__((always_inline)) inline Step step(const DecodeTables& tables, Lane& lane) {
    const Model& model = tables.model;
    const uint32_t r = divide_by_total(model, lane.range);
    const uint32_t value = (lane.code - lane.low) / r;
    uint32_t s;
    if constexpr (kMonotone)
        s = value < model.cumulative[EOF_SYMBOL] ? tables.symbol[value] : EOF_SYMBOL;
    else
        s = search_symbol(model, value);
    const uint32_t packed = model.packed[s];
    uint32_t low = lane.low + r * (packed & 0xFFFF);
    uint32_t range = r * (packed >> 16);
    // A zero range would never normalise; only a damaged table gets here.
    if (range == 0)
        return Step::zero_range;

    // Shift the settled digits out at once, the next coded bytes in.
    const uint32_t k = settled_digits(low, range);
    const uint64_t window =
        uint64_t{lane.code} << 32 | peek4(lane.coded, lane.pos, lane.codedLength);
    uint32_t code = static_cast<uint32_t>((window << (k * DIGIT_BITS)) >> 32);
    uint64_t pos = lane.pos + k;
    low <<= k * DIGIT_BITS;
    range <<= k * DIGIT_BITS;
    if (range <= MIN_RANGE) {
        normalise(low, range, [&](uint32_t) {
            code = code << DIGIT_BITS | (pos < lane.codedLength ? lane.coded[pos] : 0);
            pos++;
        });
    }
    lane.low = low;
    lane.range = range;
    lane.code = code;
    lane.pos = pos;

    if (s == EOF_SYMBOL)
        return lane.produced < lane.outLength ? Step::early_end : Step::done;
    if (lane.produced == lane.outLength)
        return Step::overrun;
    lane.out[lane.produced++] = static_cast<uint8_t>(s);
    return Step::more;
}

ZOVAerror status_of(Step step) {
    switch (step) {
        case Step::more:
        case Step::done:
            return ZOVA_SUCCESS;
        case Step::zero_range:
            return fail(kZeroFrequencySymbol);
        case Step::early_end:
            return fail(kEarlyEnd);
        case Step::overrun:
            return fail(kOverrun);
    }
    return ZOVA_ERROR_INTERNAL;
}

// The four coded bytes at `at`, most significant first.
inline uint32_t load_be32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof(v));
    return __builtin_bswap32(v);
}

// The code register always holds the last four coded bytes taken, most
// significant first (the bytes past the coded length read as 0): each digit
// shifted in pushes the oldest byte out. So while a lane is inside its coded
// bytes, its code is simply the four bytes before its position, read from
// memory instead of being shifted along.
//
// The symbols a lane at coded position `pos`, having produced `produced`
// bytes, can decode without checking its input or output: a step takes at
// most three coded bytes while it stays on the unchecked path (a step that
// needs the full normalisation ends the scalar run; the vector run budgets
// that lane again after it) and writes one byte.
inline uint64_t lane_budget(const Lane& lane, uint64_t pos, uint64_t produced) {
    if (pos > lane.codedLength)
        return 0;
    return std::min((lane.codedLength - pos) / 3, lane.outLength - produced);
}

// The symbols every lane can decode so.
template <uint32_t L>
uint64_t unchecked_budget(const Lane (&lanes)[L]) {
    uint64_t n = UINT64_MAX;
    for (const Lane& lane : lanes)
        n = std::min(n, lane_budget(lane, lane.pos, lane.produced));
    return n;
}

// Up to n steps of every lane in lockstep, without the input and output
// checks of step(): the budget guarantees them. Stops before a step in which
// any lane would decode EOF (or a value past the table), and after a step
// that left some lane needing the digit-by-digit normalisation; step() takes
// over in both cases. Only for monotone tables, whose symbol table holds
// symbols of frequency 1 or more only, so that no range can become 0.
template <uint32_t L>
__attribute__((always_inline)) inline void run_unchecked(const DecodeTables& tables,
                                                         Lane (&lanes)[L], uint64_t n) {
    const Model& model = tables.model;
    const uint32_t eofStart = model.cumulative[EOF_SYMBOL];
    // Locals, so that the output stores cannot force the state to memory;
    // `at` is the lane's position in its coded bytes.
    uint32_t low[L];
    uint32_t range[L];
    const uint8_t* at[L];
    uint8_t* out[L];
#pragma GCC unroll 8
    for (uint32_t l = 0; l < L; l++) {
        low[l] = lanes[l].low;
        range[l] = lanes[l].range;
        at[l] = lanes[l].coded + lanes[l].pos;
        out[l] = lanes[l].out + lanes[l].produced;
    }
    uint64_t i = 0;
    while (i < n) {
        uint32_t r[L];
        uint32_t value[L];
        bool end = false;
#pragma GCC unroll 8
        for (uint32_t l = 0; l < L; l++) {
            r[l] = divide_by_total(model, range[l]);
            value[l] = (load_be32(at[l] - 4) - low[l]) / r[l];
            end |= value[l] >= eofStart;
        }
        if (end)
            break;
        bool slow = false;
#pragma GCC unroll 8
        for (uint32_t l = 0; l < L; l++) {
            const uint8_t s = tables.symbol[value[l]];
            const uint32_t packed = tables.packedOf[value[l]];
            uint32_t lo = low[l] + r[l] * (packed & 0xFFFF);
            uint32_t rg = r[l] * (packed >> 16);
            const uint32_t k = settled_digits(lo, rg);
            at[l] += k;
            lo <<= k * DIGIT_BITS;
            rg <<= k * DIGIT_BITS;
            if (rg <= MIN_RANGE) {
                // Rare: finish digit by digit, possibly past the coded bytes.
                Lane& lane = lanes[l];
                uint64_t p = static_cast<uint64_t>(at[l] - lane.coded);
                uint32_t c = load_be32(at[l] - 4);
                normalise(lo, rg, [&](uint32_t) {
                    c = c << DIGIT_BITS | (p < lane.codedLength ? lane.coded[p] : 0);
                    p++;
                });
                lane.code = c;
                lane.pos = p;
                at[l] = nullptr;  // taken from the lane below
                slow = true;
            }
            low[l] = lo;
            range[l] = rg;
            out[l][i] = s;
        }
        i++;
        if (slow)
            break;
    }
    for (uint32_t l = 0; l < L; l++) {
        Lane& lane = lanes[l];
        lane.low = low[l];
        lane.range = range[l];
        if (at[l] != nullptr) {
            lane.pos = static_cast<uint64_t>(at[l] - lane.coded);
            lane.code = load_be32(at[l] - 4);
        }
        lane.produced += i;
    }
}

#if defined(ZOVA_RC_LANES_AVX512)
// run_unchecked() for lanes held in vectors of eight, up to four independent
// sets so that their dependency chains (two gathers, a division and a
// multiply per step) overlap. A step is taken only when no lane would decode
// EOF (or a value past the table); otherwise the run ends before it and
// step() takes over. Each operation is the scalar step's, exactly: the symbol
// value's division is done in doubles, which is exact as said where it is
// done. A lane needing the digit-by-digit normalisation (rare for one lane,
// but 32 lanes met one every few dozen steps) gets it on its own within the
// step, and the others go on; the budget is renewed when it runs out instead
// of ending the run.
struct LaneVector {
    __m256i low;
    __m256i range;
    __m512i at;       // position in the coded bytes, from `base`
    __m512i out;      // position of the next output byte, from `outBase`
    __m256i pending;  // up to three decoded symbols per lane, not yet stored
};

// The digit-by-digit normalisation of the `slow` lanes of a step whose
// settled digits are shifted out already (lo, rg; k digits each): their low,
// range and digit count are replaced by the normalised ones, and the budget
// `n` (step i taken) shrinks to what the remaining coded bytes allow. False,
// with nothing changed, when a lane would run past its coded bytes.
// The coded position of a lane held in vectors at byte offset `at` from
// `base`.
inline uint64_t coded_position(const Lane& lane, const uint8_t* base, int64_t at) {
    return static_cast<uint64_t>((base + at) - lane.coded);
}

template <uint32_t L, uint32_t V>
bool normalise_slow_lanes(const Lane (&lanes)[L], const uint8_t* base, const LaneVector (&h)[V],
                          const __mmask8 (&slow)[V], __m256i (&lo)[V], __m256i (&rg)[V],
                          __m256i (&k)[V], uint64_t i, uint64_t& n) {
    alignas(32) uint32_t low[V][8], range[V][8], digits[V][8];
    uint64_t budget = n;
    for (uint32_t set = 0; set < V; set++) {
        if (slow[set] == 0)
            continue;
        alignas(64) int64_t at[8];
        _mm512_store_si512(at, h[set].at);
        _mm256_store_si256(reinterpret_cast<__m256i*>(low[set]), lo[set]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(range[set]), rg[set]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(digits[set]), k[set]);
        for (uint32_t m = slow[set]; m != 0; m &= m - 1) {
            const auto l = static_cast<uint32_t>(__builtin_ctz(m));
            const Lane& lane = lanes[8 * set + l];
            const auto before = coded_position(lane, base, at[l]);
            uint64_t p = before + digits[set][l];
            normalise(low[set][l], range[set][l], [&](uint32_t) { p++; });
            if (p > lane.codedLength)
                return false;
            digits[set][l] = static_cast<uint32_t>(p - before);
            budget = std::min(budget, i + 1 + lane_budget(lane, p, lane.produced + i + 1));
        }
    }
    for (uint32_t set = 0; set < V; set++) {
        if (slow[set] == 0)
            continue;
        lo[set] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low[set]));
        rg[set] = _mm256_load_si256(reinterpret_cast<const __m256i*>(range[set]));
        k[set] = _mm256_load_si256(reinterpret_cast<const __m256i*>(digits[set]));
    }
    n = budget;
    return true;
}

template <uint32_t L>
void run_unchecked_vector(const DecodeTables& tables, Lane (&lanes)[L], uint64_t n) {
    const Model& model = tables.model;
    // Lane positions as byte offsets from the lowest pointer of each kind,
    // since the gathers and scatters take offsets from one base.
    const uint8_t* base = lanes[0].coded;
    uint8_t* outBase = lanes[0].out;
    for (const Lane& lane : lanes) {
        base = std::min(base, lane.coded);
        outBase = std::min(outBase, lane.out);
    }
    static_assert(L % 8 == 0, "whole vectors of eight lanes");
    constexpr uint32_t kVectors = L / 8;
    LaneVector h[kVectors];
    for (uint32_t set = 0; set < kVectors; set++) {
        alignas(32) uint32_t low[8], range[8];
        alignas(64) int64_t at[8], out[8];
        for (uint32_t l = 0; l < 8; l++) {
            const Lane& lane = lanes[8 * set + l];
            low[l] = lane.low;
            range[l] = lane.range;
            at[l] = (lane.coded + lane.pos) - base;
            out[l] = (lane.out + lane.produced) - outBase;
        }
        h[set] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(low)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(range)), _mm512_load_si512(at),
                  _mm512_load_si512(out), _mm256_setzero_si256()};
    }
    // range / total as (range * reciprocal) >> 48, the reciprocal split in
    // 32-bit halves for the 32 x 32-bit multiplies.
    const __m512i recipLo = _mm512_set1_epi64(static_cast<int64_t>(model.reciprocal & 0xFFFFFFFFu));
    const __m512i recipHi = _mm512_set1_epi64(static_cast<int64_t>(model.reciprocal >> 32));
    const __m256i eofStart = _mm256_set1_epi32(model.cumulative[EOF_SYMBOL]);
    const __m256i minRange = _mm256_set1_epi32(static_cast<int>(MIN_RANGE));
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                             3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m512i four = _mm512_set1_epi64(4);
    const auto* symbols = reinterpret_cast<const int*>(tables.symbol);
    const auto* packedTable = reinterpret_cast<const int*>(tables.packedOf);
    uint64_t i = 0;
    for (;;) {
        if (i == n) {
            // The budget is spent: renew it from where the lanes are now.
            uint64_t budget = UINT64_MAX;
            for (uint32_t set = 0; set < kVectors; set++) {
                alignas(64) int64_t at[8];
                _mm512_store_si512(at, h[set].at);
                for (uint32_t l = 0; l < 8; l++) {
                    const Lane& lane = lanes[8 * set + l];
                    const auto pos = coded_position(lane, base, at[l]);
                    budget = std::min(budget, lane_budget(lane, pos, lane.produced + i));
                }
            }
            if (budget == 0)
                break;
            n = i + budget;
        }
        __m256i lo[kVectors], rg[kVectors], k[kVectors], sym[kVectors];
        __mmask8 slow[kVectors];
        bool stop = false;
#pragma GCC unroll 4
        for (uint32_t set = 0; set < kVectors; set++) {
            const LaneVector& v = h[set];
            const __m512i range64 = _mm512_cvtepu32_epi64(v.range);
            const __m512i r64 = _mm512_srli_epi64(
                _mm512_add_epi64(_mm512_mul_epu32(range64, recipHi),
                                 _mm512_srli_epi64(_mm512_mul_epu32(range64, recipLo), 32)),
                16);
            const __m256i r = _mm512_cvtepi64_epi32(r64);
            // The code register is the four coded bytes before the position.
            const __m256i code = _mm256_shuffle_epi8(
                _mm512_i64gather_epi32(_mm512_sub_epi64(v.at, four), base, 1), reverse);
            // The quotient of two integers below 2^32 is never within a
            // double's rounding error of the next integer, so the truncated
            // double quotient is the integer one.
            const __m256i value = _mm512_cvttpd_epu32(_mm512_div_pd(
                _mm512_cvtepu32_pd(_mm256_sub_epi32(code, v.low)), _mm512_cvtepu32_pd(r)));
            // Lanes at EOF or past the table end the run; their gathers are
            // masked off, since the value may lie far outside the tables.
            const __mmask8 inTable = _mm256_cmplt_epu32_mask(value, eofStart);
            stop |= inTable != 0xFF;
            const __m256i none = _mm256_setzero_si256();
            sym[set] = _mm256_and_si256(
                _mm256_mmask_i32gather_epi32(none, inTable, value, symbols, 1), byteMask);
            const __m256i packed =
                _mm256_mmask_i32gather_epi32(none, inTable, value, packedTable, 4);
            const __m256i l0 =
                _mm256_add_epi32(v.low, _mm256_mullo_epi32(r, _mm256_and_si256(packed, lowHalf)));
            const __m256i g0 = _mm256_mullo_epi32(r, _mm256_srli_epi32(packed, 16));
            k[set] = _mm256_srli_epi32(
                _mm256_lzcnt_epi32(_mm256_xor_si256(l0, _mm256_add_epi32(l0, g0))), 3);
            const __m256i bits = _mm256_slli_epi32(k[set], 3);
            lo[set] = _mm256_sllv_epi32(l0, bits);
            rg[set] = _mm256_sllv_epi32(g0, bits);
            slow[set] = _mm256_cmple_epu32_mask(rg[set], minRange);
        }
        // Lanes needing the digit-by-digit normalisation get it one by one,
        // on copies: a lane it would take past its coded bytes ends the run
        // before the step, and step() takes over with its checks.
        bool anySlow = false;
        for (uint32_t set = 0; set < kVectors; set++)
            anySlow |= slow[set] != 0;
        if (anySlow && !stop)
            stop = !normalise_slow_lanes(lanes, base, h, slow, lo, rg, k, i, n);
        if (stop)
            break;
        const auto shift = static_cast<int>(8 * (i % 4));
#pragma GCC unroll 4
        for (uint32_t set = 0; set < kVectors; set++) {
            LaneVector& v = h[set];
            v.low = lo[set];
            v.range = rg[set];
            v.at = _mm512_add_epi64(v.at, _mm512_cvtepu32_epi64(k[set]));
            v.pending = _mm256_or_si256(v.pending, _mm256_slli_epi32(sym[set], shift));
            if (i % 4 == 3) {
                // Four symbols a lane: one 4-byte store each.
                _mm512_i64scatter_epi32(outBase, v.out, v.pending, 1);
                v.out = _mm512_add_epi64(v.out, four);
                v.pending = _mm256_setzero_si256();
            }
        }
        i++;
    }
    for (uint32_t set = 0; set < kVectors; set++) {
        alignas(32) uint32_t low[8], range[8], pending[8];
        alignas(64) int64_t at[8], out[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(low), h[set].low);
        _mm256_store_si256(reinterpret_cast<__m256i*>(range), h[set].range);
        _mm256_store_si256(reinterpret_cast<__m256i*>(pending), h[set].pending);
        _mm512_store_si512(at, h[set].at);
        _mm512_store_si512(out, h[set].out);
        for (uint32_t l = 0; l < 8; l++) {
            Lane& lane = lanes[8 * set + l];
            lane.low = low[l];
            lane.range = range[l];
            lane.pos = coded_position(lane, base, at[l]);
            lane.code = load_be32(base + at[l] - 4);
            for (uint32_t b = 0; b < i % 4; b++)
                outBase[out[l] + b] = static_cast<uint8_t>(pending[l] >> (8 * b));
            lane.produced += i;
        }
    }
}
#endif

// Steps L lanes side by side until one of them ends or fails; results[l]
// tells each lane's last step.
template <bool kMonotone, uint32_t L>
void drive(const DecodeTables& tables, Lane (&lanes)[L], Step (&results)[L]) {
    for (;;) {
        if constexpr (kMonotone) {
            const uint64_t n = unchecked_budget(lanes);
#if defined(ZOVA_RC_LANES_AVX512)
            if constexpr (L % 8 == 0) {
                if (n != 0)
                    run_unchecked_vector(tables, lanes, n);
            } else
#endif
                if (n != 0)
                run_unchecked(tables, lanes, n);
        }
        bool more = true;
        for (uint32_t l = 0; l < L; l++) {
            results[l] = step<kMonotone>(tables, lanes[l]);
            more &= results[l] == Step::more;
        }
        if (!more)
            return;
    }
}

template <bool kMonotone>
ZOVAerror finish_lane(const DecodeTables& tables, const Lane& lane) {
    Lane one[1] = {lane};
    Step result[1];
    drive<kMonotone>(tables, one, result);
    return status_of(result[0]);
}

// Groups are independent, so decoding L side by side lets their dependency
// chains (a multiply, a division, two loads per symbol) overlap. Once any
// lane ends, the others finish one at a time.
template <bool kMonotone, uint32_t L>
void decode_side_by_side(const DecodeTables& tables, const DecodeJob* jobs, ZOVAerror* statuses) {
    Lane lanes[L];
    for (uint32_t l = 0; l < L; l++)
        lanes[l] = Lane(jobs[l]);
    Step results[L];
    drive<kMonotone>(tables, lanes, results);
    for (uint32_t l = 0; l < L; l++) {
        statuses[l] = results[l] == Step::more ? finish_lane<kMonotone>(tables, lanes[l])
                                               : status_of(results[l]);
    }
}

template <bool kMonotone>
void run_lanes(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
               ZOVAerror* statuses) {
    uint32_t g = 0;
#if defined(ZOVA_RC_LANES_AVX512)
    for (; g + kWideDecodeLanes <= count; g += kWideDecodeLanes)
        decode_side_by_side<kMonotone, kWideDecodeLanes>(tables, jobs + g, statuses + g);
    // The rest in as few vectors as they fill.
    if (count - g >= 24) {
        decode_side_by_side<kMonotone, 24>(tables, jobs + g, statuses + g);
        g += 24;
    } else if (count - g >= 16) {
        decode_side_by_side<kMonotone, 16>(tables, jobs + g, statuses + g);
        g += 16;
    }
#endif
    for (; g + kDecodeLanes <= count; g += kDecodeLanes)
        decode_side_by_side<kMonotone, kDecodeLanes>(tables, jobs + g, statuses + g);
    for (; g + 4 <= count; g += 4)
        decode_side_by_side<kMonotone, 4>(tables, jobs + g, statuses + g);
    for (; g + 2 <= count; g += 2)
        decode_side_by_side<kMonotone, 2>(tables, jobs + g, statuses + g);
    for (; g < count; g++)
        decode_side_by_side<kMonotone, 1>(tables, jobs + g, statuses + g);
}

// Decodes jobs side by side as decode_groups() describes.
void decode_lanes(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                  ZOVAerror* statuses) {
    if (tables.model.total == 0) {
        for (uint32_t g = 0; g < count; g++)
            statuses[g] = fail(kZeroTotal);
        return;
    }
    if (tables.model.monotone)
        run_lanes<true>(tables, jobs, count, statuses);
    else
        run_lanes<false>(tables, jobs, count, statuses);
}

}  // namespace

}  // namespace zova::rc
