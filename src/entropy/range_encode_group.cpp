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
__attribute__((always_inline)) inline uint8_t* code_symbol(const Model& model, uint32_t packed,
                                                           uint32_t& low, uint32_t& range,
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

// Where a group's next input bytes are: a span of one input buffer. Groups
// may cross buffer boundaries, so the span moves on to the next buffer when
// it runs out.
struct Cursor {
    const Input* input;
    uint32_t buf = 0;
    const uint8_t* data = nullptr;
    uint64_t avail = 0;  // bytes of the group left in this buffer
    uint64_t left = 0;   // bytes of the group left in all

    // Points at input byte `start`; false when the input ends before it.
    bool seek(const Input& in, uint64_t start, uint64_t length) {
        input = &in;
        left = length;
        while (buf < in.numBufs && start >= in.sizes[buf])
            start -= in.sizes[buf++];
        return open(start);
    }

    // Takes n bytes (n <= avail); false when the group runs past the input.
    bool advance(uint64_t n) {
        data += n;
        avail -= n;
        left -= n;
        if (avail != 0 || left == 0)
            return true;
        buf++;
        return open(0);
    }

  private:
    bool open(uint64_t offset) {
        while (buf < input->numBufs && offset >= input->sizes[buf])
            offset -= input->sizes[buf++];
        if (left == 0)
            return true;
        if (buf == input->numBufs)
            return false;
        data = input->bufs[buf] + offset;
        avail = std::min(left, input->sizes[buf] - offset);
        return true;
    }
};

// One group being coded.
struct Lane {
    ZOVAbufferWriter* out = nullptr;
    uint32_t low = 0;
    uint32_t range = MAX_RANGE;
    uint32_t used = 0;
    ZOVAerror status = ZOVA_SUCCESS;
    Cursor cursor;
    uint8_t block[kBlockBytes];

    ZOVAerror flush() {
        const ZOVAerror s = zova_buffer_writer_write(out, used, block);
        used = 0;
        return s;
    }

    // Symbols that surely fit in the block, without a check each.
    uint64_t room() const { return (kBlockBytes - used) / kMaxDigitsPerSymbol; }

    void take(uint64_t n) {
        if (!cursor.advance(n))
            status = fail(ZOVA_ERROR_INTERNAL, "range coder group runs past its input");
    }

    void finish(const Model& model) {
        if (status == ZOVA_SUCCESS && kBlockBytes - used < kMaxDigitsPerSymbol + FLUSH_BYTES)
            status = flush();
        if (status != ZOVA_SUCCESS)
            return;
        uint8_t* dst = code_symbol(model, model.packed[EOF_SYMBOL], low, range, block + used);
        for (int shift = 24; shift >= 0; shift -= 8)
            *dst++ = static_cast<uint8_t>(low >> shift);
        used = static_cast<uint32_t>(dst - block);
        status = flush();
    }
};

// Codes the input bytes of L groups in lockstep, so that their dependency
// chains (a multiply, a multiply, a bit scan, a shift per symbol) overlap,
// until any group has no bytes left or fails.
template <uint32_t L>
void code_side_by_side(const Model& model, Lane* lanes) {
    for (;;) {
        uint64_t n = UINT64_MAX;
        for (uint32_t l = 0; l < L; l++) {
            Lane& lane = lanes[l];
            if (lane.status != ZOVA_SUCCESS || lane.cursor.left == 0)
                return;
            if (lane.room() == 0 && (lane.status = lane.flush()) != ZOVA_SUCCESS)
                return;
            n = std::min({n, lane.room(), lane.cursor.avail});
        }
        // Locals, so that the digit stores cannot force the state back to memory.
        uint32_t low[L];
        uint32_t range[L];
        uint8_t* dst[L];
        const uint8_t* src[L];
#pragma GCC unroll 4
        for (uint32_t l = 0; l < L; l++) {
            low[l] = lanes[l].low;
            range[l] = lanes[l].range;
            dst[l] = lanes[l].block + lanes[l].used;
            src[l] = lanes[l].cursor.data;
        }
        const uint32_t* packed = model.packed;
        for (uint64_t i = 0; i < n; i++) {
#pragma GCC unroll 4
            for (uint32_t l = 0; l < L; l++)
                dst[l] = code_symbol(model, packed[src[l][i]], low[l], range[l], dst[l]);
        }
        for (uint32_t l = 0; l < L; l++) {
            lanes[l].low = low[l];
            lanes[l].range = range[l];
            lanes[l].used = static_cast<uint32_t>(dst[l] - lanes[l].block);
            lanes[l].take(n);
        }
    }
}

// L groups side by side; once any has no bytes left, the others finish one
// at a time.
template <uint32_t L>
void encode_side_by_side(const Model& model, const Input& input, const EncodeJob* jobs,
                         ZOVAerror* statuses) {
    Lane lanes[L];
    for (uint32_t l = 0; l < L; l++) {
        lanes[l].out = jobs[l].out;
        if (!lanes[l].cursor.seek(input, jobs[l].start, jobs[l].length))
            lanes[l].status = fail(ZOVA_ERROR_INTERNAL, "range coder group runs past its input");
    }
    code_side_by_side<L>(model, lanes);
    for (uint32_t l = 0; l < L; l++) {
        code_side_by_side<1>(model, &lanes[l]);
        lanes[l].finish(model);
        statuses[l] = lanes[l].status;
    }
}

}  // namespace

void encode_groups(const Model& model, const Input& input, const EncodeJob* jobs, uint32_t count,
                   ZOVAerror* statuses) {
    uint32_t g = 0;
    for (; g + kEncodeLanes <= count; g += kEncodeLanes)
        encode_side_by_side<kEncodeLanes>(model, input, jobs + g, statuses + g);
    for (; g < count; g++)
        encode_side_by_side<1>(model, input, jobs + g, statuses + g);
}

ZOVAerror encode_group(const Model& model, const Input& input, uint64_t start, uint64_t length,
                       ZOVAbufferWriter* out) {
    const EncodeJob job{start, length, out};
    ZOVAerror status;
    encode_groups(model, input, &job, 1, &status);
    return status;
}

}  // namespace zova::rc
