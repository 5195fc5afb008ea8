#include <algorithm>
#include <cstring>

#include "core/log.hpp"
#include "entropy/range_coder_group.hpp"

namespace zova::rc {

namespace {

// Room kept per symbol in the block: a symbol emits at most three digits
// (see normalise()) and the fast path stores four bytes at a time.
constexpr uint32_t kMaxDigitsPerSymbol = 8;

// Digits go to a local block first: one writer call per block instead of
// one per byte.
constexpr uint32_t kBlockBytes = 4096;

// Codes one symbol given as cumulative | freq << 16, putting its digits at dst.
inline uint8_t* code_symbol(const Model& model, uint32_t packed, uint32_t& low, uint32_t& range,
                            uint8_t* dst) {
    const uint32_t r = divide_by_total(model, range);
    low += r * (packed & 0xFFFF);
    range = r * (packed >> 16);
    // The settled digits are the top bytes of low: store all four, keep k.
    const uint32_t k = settled_digits(low, range);
    const uint32_t bigEndian = __builtin_bswap32(low);
    std::memcpy(dst, &bigEndian, sizeof(bigEndian));
    dst += k;
    low <<= k * DIGIT_BITS;
    range <<= k * DIGIT_BITS;
    if (range <= MIN_RANGE)
        normalise(low, range, [&](uint32_t l) { *dst++ = static_cast<uint8_t>(l >> TOP_BITS); });
    return dst;
}

struct Encoder {
    const Model& model;
    ZOVAbufferWriter* out;
    uint32_t low = 0;
    uint32_t range = MAX_RANGE;
    uint32_t used = 0;
    uint8_t block[kBlockBytes];

    Encoder(const Model& m, ZOVAbufferWriter* o) : model(m), out(o) {}

    ZOVAerror flush() {
        const ZOVAerror status = zova_buffer_writer_write(out, used, block);
        used = 0;
        return status;
    }

    ZOVAerror code_bytes(const uint8_t* data, uint64_t count) {
        // Locals, so that the digit stores cannot force the state back to memory.
        uint32_t lo = low;
        uint32_t rg = range;
        const uint32_t* packed = model.packed;
        while (count != 0) {
            // As many symbols as surely fit in the block, without a check each.
            const uint64_t room = (kBlockBytes - used) / kMaxDigitsPerSymbol;
            if (room == 0) {
                ZOVA_TRY(flush());
                continue;
            }
            const uint64_t n = std::min(room, count);
            uint8_t* dst = block + used;
            for (uint64_t i = 0; i < n; i++)
                dst = code_symbol(model, packed[data[i]], lo, rg, dst);
            used = static_cast<uint32_t>(dst - block);
            data += n;
            count -= n;
        }
        low = lo;
        range = rg;
        return ZOVA_SUCCESS;
    }

    ZOVAerror finish() {
        if (kBlockBytes - used < kMaxDigitsPerSymbol + FLUSH_BYTES)
            ZOVA_TRY(flush());
        uint8_t* dst = code_symbol(model, model.packed[EOF_SYMBOL], low, range, block + used);
        for (int shift = 24; shift >= 0; shift -= 8)
            *dst++ = static_cast<uint8_t>(low >> shift);
        used = static_cast<uint32_t>(dst - block);
        return flush();
    }
};

}  // namespace

ZOVAerror encode_group(const Model& model, const Input& input, uint64_t start, uint64_t length,
                       ZOVAbufferWriter* out) {
    Encoder encoder{model, out};
    // Find the buffer holding the group's first byte, then step on from buffer
    // to buffer: groups may span buffer boundaries.
    uint32_t buf = 0;
    while (buf < input.numBufs && start >= input.sizes[buf])
        start -= input.sizes[buf++];
    while (length != 0 && buf < input.numBufs) {
        const uint64_t take = std::min(length, input.sizes[buf] - start);
        ZOVA_TRY(encoder.code_bytes(input.bufs[buf] + start, take));
        length -= take;
        start = 0;
        buf++;
    }
    if (length != 0)
        return fail(ZOVA_ERROR_INTERNAL, "range coder group runs past its input");
    return encoder.finish();
}

}  // namespace zova::rc
