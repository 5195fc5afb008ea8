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
    const uint8_t* coded;
    uint64_t codedLength;
    uint8_t* out;
    uint64_t outLength;
    uint64_t produced = 0;
    // Counts every byte taken, also those past the end; it cannot come near
    // wrapping since each symbol takes at most three.
    uint64_t pos = 4;
    uint32_t low = 0;
    uint32_t range = MAX_RANGE;
    uint32_t code;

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

template <bool kMonotone>
ZOVAerror run_lane(const DecodeTables& tables, Lane& lane) {
    Step result;
    while ((result = step<kMonotone>(tables, lane)) == Step::more) {
    }
    return status_of(result);
}

// Groups are independent, so decoding several side by side lets their
// dependency chains (a multiply, a division, two loads per symbol) overlap.
// Once any lane ends, the others finish one at a time.
template <bool kMonotone>
void run_lanes(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
               ZOVAerror* statuses) {
    uint32_t g = 0;
    for (; g + 4 <= count; g += 4) {
        Lane a(jobs[g]);
        Lane b(jobs[g + 1]);
        Lane c(jobs[g + 2]);
        Lane d(jobs[g + 3]);
        Step ra;
        Step rb;
        Step rc;
        Step rd;
        do {
            ra = step<kMonotone>(tables, a);
            rb = step<kMonotone>(tables, b);
            rc = step<kMonotone>(tables, c);
            rd = step<kMonotone>(tables, d);
        } while (ra == Step::more && rb == Step::more && rc == Step::more && rd == Step::more);
        statuses[g] = ra == Step::more ? run_lane<kMonotone>(tables, a) : status_of(ra);
        statuses[g + 1] = rb == Step::more ? run_lane<kMonotone>(tables, b) : status_of(rb);
        statuses[g + 2] = rc == Step::more ? run_lane<kMonotone>(tables, c) : status_of(rc);
        statuses[g + 3] = rd == Step::more ? run_lane<kMonotone>(tables, d) : status_of(rd);
    }
    for (; g + 2 <= count; g += 2) {
        Lane a(jobs[g]);
        Lane b(jobs[g + 1]);
        Step ra;
        Step rb;
        do {
            ra = step<kMonotone>(tables, a);
            rb = step<kMonotone>(tables, b);
        } while (ra == Step::more && rb == Step::more);
        statuses[g] = ra == Step::more ? run_lane<kMonotone>(tables, a) : status_of(ra);
        statuses[g + 1] = rb == Step::more ? run_lane<kMonotone>(tables, b) : status_of(rb);
    }
    for (; g < count; g++) {
        Lane lane(jobs[g]);
        statuses[g] = run_lane<kMonotone>(tables, lane);
    }
}

}  // namespace

void build_decode_tables(DecodeTables* tables) {
    Model& model = tables->model;
    finish_model(&model);
    if (!model.monotone)
        return;
    for (uint32_t s = 0; s < 256; s++)
        std::memset(tables->symbol + model.cumulative[s], static_cast<int>(s), model.freq[s]);
}

void decode_groups(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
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

ZOVAerror decode_group(const DecodeTables& tables, const uint8_t* coded, uint64_t codedLength,
                       uint8_t* out, uint64_t outLength) {
    const DecodeJob job{coded, codedLength, out, outLength};
    ZOVAerror status;
    decode_groups(tables, &job, 1, &status);
    return status;
}

}  // namespace zova::rc
