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

template <bool kMonotone>
ZOVAerror decode_symbols(const DecodeTables& tables, const uint8_t* coded, uint64_t codedLength,
                         uint8_t* out, uint64_t outLength) {
    const Model& model = tables.model;
    uint64_t pos = 0;
    auto next_byte = [&]() -> uint32_t { return pos < codedLength ? coded[pos++] : 0; };

    uint32_t low = 0;
    uint32_t range = MAX_RANGE;
    uint32_t code = 0;
    for (int i = 0; i < 4; i++)
        code = code << DIGIT_BITS | next_byte();

    const uint32_t eofStart = model.cumulative[EOF_SYMBOL];
    uint64_t produced = 0;
    for (;;) {
        const uint32_t r = divide_by_total(model, range);
        const uint32_t value = (code - low) / r;
        uint32_t s;
        if constexpr (kMonotone)
            s = value < eofStart ? tables.symbol[value] : EOF_SYMBOL;
        else
            s = search_symbol(model, value);
        const uint32_t packed = model.packed[s];
        low += r * (packed & 0xFFFF);
        range = r * (packed >> 16);
        // A zero range would never normalise; only a damaged table gets here.
        if (range == 0)
            return fail(ZOVA_ERROR_INVALID_INPUT,
                        "invalid frequency table: decoded a symbol of frequency 0");
        for (;;) {
            if ((low ^ (low + range)) > TOP) {
                if (range > MIN_RANGE)
                    break;
                range = (0u - low) & MIN_RANGE;
            }
            code = code << DIGIT_BITS | next_byte();
            low <<= DIGIT_BITS;
            range <<= DIGIT_BITS;
        }
        if (s == EOF_SYMBOL) {
            if (produced < outLength)
                return fail(ZOVA_ERROR_INVALID_INPUT, "not enough data decoded");
            return ZOVA_SUCCESS;
        }
        if (produced == outLength)
            return fail(ZOVA_ERROR_INVALID_INPUT,
                        "trying to write past end of decompressed buffer");
        out[produced++] = static_cast<uint8_t>(s);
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

ZOVAerror decode_group(const DecodeTables& tables, const uint8_t* coded, uint64_t codedLength,
                       uint8_t* out, uint64_t outLength) {
    if (tables.model.total == 0)
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid frequency table: total is 0");
    if (tables.model.monotone)
        return decode_symbols<true>(tables, coded, codedLength, out, outLength);
    return decode_symbols<false>(tables, coded, codedLength, out, outLength);
}

}  // namespace zova::rc
