// The group decoder's lanes: decoded side by side, unchecked while their
// bytes last. Compiled twice, once plain and once for processors with BMI2
// and LZCNT (range_decode_bmi2.cpp), so everything here is internal to the
// file that includes it; the choice between the two is made at run time.
#pragma once

#include <algorithm>
#include <cstring>

#include "core/log.hpp"
#include "entropy/range_coder_group.hpp"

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
            return fail(ZOVA_ERROR_INVALID_INPUT,
                        "invalid frequency table: decoded a symbol of frequency 0");
        case Step::early_end:
            return fail(ZOVA_ERROR_INVALID_INPUT, "not enough data decoded");
        case Step::overrun:
            return fail(ZOVA_ERROR_INVALID_INPUT,
                        "trying to write past end of decompressed buffer");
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
// Symbols every lane can decode without checking its input or output: a step
// takes at most three coded bytes while it stays on the unchecked path (a
// step that needs the full normalisation ends the run) and writes one byte.
template <uint32_t L>
uint64_t unchecked_budget(const Lane (&lanes)[L]) {
    uint64_t n = UINT64_MAX;
    for (uint32_t l = 0; l < L; l++) {
        const Lane& lane = lanes[l];
        if (lane.pos > lane.codedLength)
            return 0;
        n = std::min(n, (lane.codedLength - lane.pos) / 3);
        n = std::min(n, lane.outLength - lane.produced);
    }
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
            const uint32_t packed = model.packed[s];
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

// Steps L lanes side by side until one of them ends or fails; results[l]
// tells each lane's last step.
template <bool kMonotone, uint32_t L>
void drive(const DecodeTables& tables, Lane (&lanes)[L], Step (&results)[L]) {
    for (;;) {
        if constexpr (kMonotone) {
            const uint64_t n = unchecked_budget(lanes);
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
            statuses[g] = fail(ZOVA_ERROR_INVALID_INPUT, "invalid frequency table: total is 0");
        return;
    }
    if (tables.model.monotone)
        run_lanes<true>(tables, jobs, count, statuses);
    else
        run_lanes<false>(tables, jobs, count, statuses);
}

}  // namespace

}  // namespace zova::rc
