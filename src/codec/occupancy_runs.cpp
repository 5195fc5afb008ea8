/*
 * Codes a 512-bit brick mask as run bytes by jumping from one bit change to the next, and rebuilds
 * it by setting whole spans of bits.
 */
#include "codec/occupancy_runs.hpp"

#include <algorithm>
#include <bit>

#include "codec/codec_messages.hpp"
#include "core/log.hpp"

namespace zova {

namespace {

constexpr uint32_t kMaxRunLength = 127;

// First position at or after `pos` whose bit differs from `kind`, or 512.
uint32_t run_end(const BrickMask& mask, uint32_t pos, bool kind) {
    uint32_t word = pos / 64;
    // Inverting for a set run turns the first differing bit into a set one; the shift drops
    // positions before `pos`, which must be below 512.
    uint64_t other = (kind ? ~mask.w[word] : mask.w[word]) & (~uint64_t{0} << (pos % 64));
    while (other == 0) {
        if (++word == 8)
            return 512;
        other = kind ? ~mask.w[word] : mask.w[word];
    }
    return 64 * word + static_cast<uint32_t>(std::countr_zero(other));
}

// Splits the span at word boundaries: start 60, count 10 sets 4 bits in word 0 and 6 in word 1.
void set_bits(BrickMask* mask, uint32_t start, uint32_t count) {
    while (count != 0) {
        const uint32_t offset = start % 64;
        const uint32_t take = std::min(count, 64 - offset);
        // Shifting a 64-bit value by 64 is undefined, so a whole word takes its mask directly.
        const uint64_t bits = take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1) << offset;
        mask->w[start / 64] |= bits;
        start += take;
        count -= take;
    }
}

}  // namespace

uint32_t build_runs(const BrickMask& mask, uint8_t* out) {
    uint32_t n = 0;
    uint32_t pos = 0;
    while (pos < 512) {
        const bool kind = (mask.w[pos / 64] >> (pos % 64)) & 1;
        const uint32_t end = run_end(mask, pos, kind);
        const auto kindBit = static_cast<uint8_t>(kind ? 0x80 : 0x00);
        uint32_t length = end - pos;
        // The strict comparison leaves 1 to 127 for the last byte: 300 gives 127, 127, 46.
        for (; length > kMaxRunLength; length -= kMaxRunLength)
            out[n++] = kindBit | kMaxRunLength;
        out[n++] = static_cast<uint8_t>(kindBit | length);
        pos = end;
    }
    return n;
}

ZOVAerror read_runs(ZOVAbufferReader* in, BrickMask* set) {
    *set = BrickMask{};
    // Walk the bytes directly; the reader itself reports running out.
    const uint8_t* bytes = in->buf;
    uint64_t pos = in->readPos;
    uint32_t voxel = 0;
    while (voxel < 512) {
        if (pos >= in->len) {
            in->readPos = in->len;
            uint8_t unused;
            return zova_buffer_reader_get(in, &unused);
        }
        const uint8_t run = bytes[pos++];
        const uint32_t length = run & kMaxRunLength;
        // Comparing with the positions left keeps set_bits inside the eight words; on failure
        // `set` keeps the earlier runs.
        if (length > 512 - voxel) {
            in->readPos = pos;
            return fail(kBrickBitmapFailure);
        }
        if (run & 0x80)
            set_bits(set, voxel, length);
        voxel += length;
    }
    in->readPos = pos;
    return ZOVA_SUCCESS;
}

}  // namespace zova
