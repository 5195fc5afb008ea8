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
    uint64_t other = (kind ? ~mask.w[word] : mask.w[word]) & (~uint64_t{0} << (pos % 64));
    while (other == 0) {
        if (++word == 8)
            return 512;
        other = kind ? ~mask.w[word] : mask.w[word];
    }
    return 64 * word + static_cast<uint32_t>(std::countr_zero(other));
}

// Bit i of the result is the XOR of bits 0 to i of `w`.
uint64_t prefix_xor(uint64_t w) {
    for (uint32_t shift = 1; shift < 64; shift *= 2)
        w ^= w << shift;
    return w;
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
        for (; length > kMaxRunLength; length -= kMaxRunLength)
            out[n++] = kindBit | kMaxRunLength;
        out[n++] = static_cast<uint8_t>(kindBit | length);
        pos = end;
    }
    return n;
}

ZOVAerror read_runs(ZOVAbufferReader* in, BrickMask* set) {
    // A set run toggles a bit at its start and one at its end; a prefix XOR
    // over the toggles then gives the runs. That keeps the loop over run
    // bytes free of a loop per run, and touching runs of the same kind
    // (or empty runs) cancel as they should. The ninth word takes the
    // toggle at position 512.
    *set = BrickMask{};
    uint64_t toggles[9] = {};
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
        if (length > 512 - voxel) {
            in->readPos = pos;
            return fail(ZOVA_ERROR_INVALID_INPUT, kBitmapErrorMessage);
        }
        const uint64_t kind = run >> 7;
        const uint32_t end = voxel + length;
        toggles[voxel / 64] ^= kind << (voxel % 64);
        toggles[end / 64] ^= kind << (end % 64);
        voxel = end;
    }
    in->readPos = pos;
    uint64_t carry = 0;
    for (uint32_t word = 0; word < 8; word++) {
        set->w[word] = prefix_xor(toggles[word]) ^ carry;
        carry = -(set->w[word] >> 63);
    }
    return ZOVA_SUCCESS;
}

}  // namespace zova
