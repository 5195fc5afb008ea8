// The range coder written the plain way: a division per symbol, a binary
// search in the decoder, one byte at a time, one group after another. The
// library's fast paths must give exactly the same bytes and results.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace reference {

// Symbols 0 to 255 are byte values and 256 ends a group. Symbol s owns the values from
// cumulative[s] up to, but not including, cumulative[s + 1].
struct Model {
    uint16_t freq[257] = {};
    uint16_t cumulative[258] = {};
    uint16_t total = 0;
};

// Must run after any change to freq. The sums wrap at 16 bits, so a true total of 65536 is stored
// as 0.
inline void finish(Model& m) {
    m.cumulative[0] = 0;
    for (int s = 0; s < 257; s++)
        m.cumulative[s + 1] = static_cast<uint16_t>(m.cumulative[s] + m.freq[s]);
    m.total = m.cumulative[257];
}

// The plain scaling, without any correction of a sum above 65535.
inline Model scale(const std::vector<uint8_t>& data) {
    uint64_t counts[257] = {};
    for (uint8_t b : data)
        counts[b]++;
    counts[256] = 1;
    // The divisor is 1 up to 65534 bytes and 2 from 65535 on, which leaves room for the end
    // symbol: 65534 + 1 still fits in 16 bits.
    const uint64_t d = (data.size() + 65535) / 65535;
    Model m;
    for (int s = 0; s < 257; s++) {
        uint64_t f = counts[s] / d;
        // A symbol that occurs must keep a nonzero share or it could not be coded. Rounding up
        // like this can push the sum above 65535.
        if (f == 0 && counts[s] != 0)
            f = 1;
        m.freq[s] = static_cast<uint16_t>(f);
    }
    finish(m);
    return m;
}

// Sum of the frequencies without the 16-bit wrap.
inline uint64_t true_total(const Model& m) {
    uint64_t sum = 0;
    for (uint16_t f : m.freq)
        sum += f;
    return sum;
}

template <class Emit>
void normalise(uint32_t& low, uint32_t& range, Emit emit) {
    // Emits the top byte while low and low + range agree on it, and stops once they differ and
    // range exceeds 16 bits. If they differ with a smaller range, range is cut to reach just the
    // next multiple of 2^16: low 0x12FFFF00 with range 0x200 becomes range 0x100, so 0x12 can be
    // emitted. A range of 0 would loop for ever, so callers must not pass one.
    for (;;) {
        if ((low ^ (low + range)) > 0xFFFFFFu) {
            if (range > 0xFFFFu)
                break;
            range = (0u - low) & 0xFFFFu;
        }
        emit(low);
        low <<= 8;
        range <<= 8;
    }
}

inline std::vector<uint8_t> encode_group(const Model& m, const uint8_t* data, size_t n) {
    std::vector<uint8_t> out;
    uint32_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    // The extra pass at i == n codes the end symbol, so even an empty group produces bytes.
    for (size_t i = 0; i <= n; i++) {
        const int s = i < n ? data[i] : 256;
        const uint32_t r = range / m.total;
        low += r * m.cumulative[s];
        range = r * m.freq[s];
        normalise(low, range, [&](uint32_t l) { out.push_back(static_cast<uint8_t>(l >> 24)); });
    }
    // All four bytes of low are flushed, matching the four the decoder loads before its first
    // symbol.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(low >> shift));
    return out;
}

enum class Result { ok, total_zero, zero_range, early_eof, overrun };

// Decodes one group into out (resized to outLength).
inline Result decode_group(const Model& m, const uint8_t* coded, uint64_t codedLength,
                           uint64_t outLength, std::vector<uint8_t>& out) {
    out.assign(outLength, 0);
    if (m.total == 0)
        return Result::total_zero;
    uint64_t pos = 0;
    // Reading past the coded bytes yields zeros and is not an error in itself.
    auto next = [&]() -> uint32_t { return pos < codedLength ? coded[pos++] : 0; };
    uint32_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint32_t code = 0;
    for (int i = 0; i < 4; i++)
        code = code << 8 | next();
    uint64_t produced = 0;
    for (;;) {
        const uint32_t r = range / m.total;
        const uint32_t value = (code - low) / r;
        uint32_t s = 0;
        // The search keeps the last symbol whose cumulative value is not above `value`, which
        // skips symbols of frequency 0. A value at or past the total, possible because the
        // division drops a remainder, lands on 256.
        if (value >= m.cumulative[1]) {
            uint32_t lower = 1;
            uint32_t upper = 257;
            while (upper - lower > 1) {
                const uint32_t mid = (lower + upper) / 2;
                if (m.cumulative[mid] > value)
                    upper = mid;
                else
                    lower = mid;
            }
            s = lower;
        }
        low += r * m.cumulative[s];
        // The 16-bit cast undoes a wrapped sum: from 65000 to 464 the difference is 1000.
        range = r * static_cast<uint16_t>(m.cumulative[s + 1] - m.cumulative[s]);
        if (range == 0)
            return Result::zero_range;
        normalise(low, range, [&](uint32_t) { code = code << 8 | next(); });
        if (s == 256)
            return produced < outLength ? Result::early_eof : Result::ok;
        // Tested only after the end symbol, so a group of exactly outLength bytes still succeeds,
        // and before the write, so out is never exceeded.
        if (produced == outLength)
            return Result::overrun;
        out[produced++] = static_cast<uint8_t>(s);
    }
}

inline void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A whole stream of `data` coded with model m.
inline std::vector<uint8_t> encode_stream(const Model& m, const std::vector<uint8_t>& data) {
    const size_t groups = (data.size() + 2047) / 2048;
    std::vector<uint8_t> out;
    for (uint16_t f : m.freq)
        put_le(out, f, 2);
    put_le(out, groups, 4);
    // The groups are coded first because each table offset depends on the sizes of the groups
    // before it.
    std::vector<std::vector<uint8_t>> coded;
    for (size_t g = 0; g < groups; g++) {
        const size_t start = g * 2048;
        const size_t n = std::min<size_t>(2048, data.size() - start);
        coded.push_back(encode_group(m, data.data() + start, n));
    }
    // Offsets count from the start of the stream. 5000 bytes make three groups of 2048, 2048 and
    // 904, so the first coded byte is at 518 + 48 = 566.
    uint64_t offset = 518 + 16 * groups;
    for (size_t g = 0; g < groups; g++) {
        put_le(out, offset, 8);
        put_le(out, std::min<size_t>(2048, data.size() - g * 2048), 8);
        offset += coded[g].size();
    }
    for (const auto& c : coded)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

}  // namespace reference
