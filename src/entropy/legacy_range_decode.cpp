// Decoder of the version 1.0 range-coded stream: 32-bit frequencies, a 40-bit
// state and one sequential stream without groups. Files of that version code
// each brick group with it; nothing writes it any more.
#include <zova/range_coder.h>

#include <cstring>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "entropy/legacy_range_model.hpp"
#include "entropy/range_coder_messages.hpp"

namespace {

using zova::legacy_rc::kEndSymbol;
using zova::legacy_rc::kSymbols;
using zova::legacy_rc::Model;

constexpr uint64_t kFreqBytes = 4 * kSymbols;
constexpr uint64_t kFullRange = (uint64_t{1} << 40) - 1;
constexpr uint64_t kNormaliseBelow = 0xFFFFFF;
constexpr uint64_t kLow32 = 0xFFFFFFFFu;

// Builds the cumulative table and refuses tables that cannot describe a
// decodable stream: one that could never produce the end symbol would decode
// until the output could no longer grow.
ZOVAerror read_model(const uint8_t* data, uint64_t size, Model* model) {
    // The caller has already checked that size covers the table; the copy also works for data of
    // any alignment.
    uint32_t freq[kSymbols];
    std::memcpy(freq, data, kFreqBytes);
    uint64_t sum = 0;
    model->cumulative[0] = 0;
    for (uint32_t s = 0; s < kSymbols; s++) {
        sum += freq[s];
        model->cumulative[s + 1] = sum;
    }
    // The 64-bit sum of 257 32-bit values cannot wrap, so this sees the true total before it is
    // narrowed to 32 bits.
    if (sum > kLow32)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid legacy frequency table - running sums wrap");
    model->total = static_cast<uint32_t>(sum);
    if (model->total >= ZOVA_RC_LEGACY_MAX_SYMBOLS)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "data is too large to decode, must have size less than "
                          "ZOVA_RC_MAX_SYMBOLS");
    // Must precede the read of the coded length, which follows the frequencies, and keeps the
    // subtraction below from wrapping.
    if (size < ZOVA_RC_LEGACY_HEADER_SIZE)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "in buffer not large enough to hold neccesary metadata for decoding");
    uint64_t codedLength;
    std::memcpy(&codedLength, data + kFreqBytes, 8);
    if (size - ZOVA_RC_LEGACY_HEADER_SIZE < codedLength)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "in buffer not large enough to hold all encoded data");
    // finish_model() divides by the total and counts its leading zeros, so 0 has to be refused
    // before it runs.
    if (model->total == 0)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid legacy frequency table - total is 0");
    if (freq[kEndSymbol] == 0)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid legacy frequency table - end symbol has frequency 0");
    zova::legacy_rc::finish_model(model);
    return ZOVA_SUCCESS;
}

// Decoded bytes collected in blocks, so that the writer is called per block
// rather than per byte.
class Output {
  public:
    Output(ZOVAbufferWriter* out, uint64_t maxLen) : out_(out), room_(maxLen) {}
    // Takes exactly maxLen bytes and fails on the next one; the end symbol uses no room. A full
    // block is flushed at once, so there is always a free slot on entry.
    ZOVAerror put(uint8_t byte) {
        if (room_ == 0)
            return zova::fail(zova::rc::kOverrun);
        room_--;
        block_[used_++] = byte;
        return used_ == sizeof(block_) ? flush() : ZOVA_SUCCESS;
    }
    ZOVAerror flush() {
        // Emptied before the write, so that the flush after a failed decode does not send the same
        // block twice.
        const uint32_t n = used_;
        used_ = 0;
        return zova_buffer_writer_write(out_, n, block_);
    }

  private:
    ZOVAbufferWriter* out_;
    uint64_t room_;
    uint32_t used_ = 0;
    uint8_t block_[4096];
};

ZOVAerror decode(const Model& model, const uint8_t* coded, uint64_t codedLength, Output* output) {
    uint64_t pos = 0;
    // Past the coded length this yields zeros, so reading ahead near the end never leaves the
    // buffer.
    auto next = [&]() -> uint64_t { return pos < codedLength ? coded[pos++] : (pos++, 0); };
    uint64_t code = 0;
    for (int i = 0; i < 5; i++)
        code = code << 8 | next();
    uint64_t low = 0, range = kFullRange;
    const uint64_t total = model.total;
    for (;;) {
        const double inverse = 1.0 / static_cast<double>(range);
        // The +1 and -1 undo the rounding down of sub-range starts. In small numbers, with range
        // 10 and total 3, the symbol at cumulative 1 starts at offset 3: (3 * 4 - 1) / 10 gives 1,
        // where 3 * 3 / 10 would give 0.
        const uint64_t value =
            zova::legacy_rc::value_at_most(total * (code - low + 1) - 1, range, inverse, total);
        const uint32_t s = zova::legacy_rc::search_symbol(model, value);
        const uint64_t freq = model.cumulative[s + 1] - model.cumulative[s];
        if (freq == 0)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "invalid legacy range coded data - decoded a symbol of frequency 0");
        // Both steps scale the old range, so low moves first. With range 1000, total 4, cumulative
        // 1 and frequency 2, low grows by 250 and range becomes 500.
        low += model.byTotal.divide(range * model.cumulative[s]);
        range = model.byTotal.divide(range * freq);
        // Shifting leaves a zero at zero, so the loop below would never end.
        if (range == 0)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "invalid legacy range coded data - range reached 0");
        while (range < kNormaliseBelow) {
            // When low's lower 32 bits plus range pass 32 bits, shifting both would leave the
            // 40-bit state, so range is cut to what remains above the new low. For low 0xFFFFFF00
            // and range 0x200, low becomes 0xFFFFFF0000 and range 0xFFFF, still small enough for
            // another round.
            const bool carry = range + (low & kLow32) > kLow32;
            low = (low & kLow32) << 8;
            range = carry ? kFullRange - low : range << 8;
            code = (code & kLow32) << 8 | next();
        }
        if (s == kEndSymbol)
            return output->flush();
        ZOVA_TRY(output->put(static_cast<uint8_t>(s)));
    }
}

}  // namespace

extern "C" {

ZOVAerror zova_rc_legacy_decode_bounded(uint64_t size, const uint8_t* data, uint64_t maxLen,
                                        ZOVAbufferWriter* out) {
    ZOVA_REQUIRE(out);
    // A null data pointer is accepted for size 0, which then fails the length check below.
    if (size != 0)
        ZOVA_REQUIRE(data);
    if (size < kFreqBytes)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "in buffer not large enough to hold frequency data");
    Model model;
    ZOVA_TRY(read_model(data, size, &model));
    uint64_t codedLength;
    // read_model() has already checked this length against size.
    std::memcpy(&codedLength, data + kFreqBytes, 8);
    Output output(out, maxLen);
    const ZOVAerror status = decode(model, data + ZOVA_RC_LEGACY_HEADER_SIZE, codedLength, &output);
    // The result of this flush is dropped, so the caller gets the decoding error itself.
    if (status != ZOVA_SUCCESS)
        output.flush();  // what was decoded so far stays in `out`
    return status;
}

ZOVAerror zova_rc_legacy_decode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out) {
    return zova_rc_legacy_decode_bounded(size, data, UINT64_MAX, out);
}

}  // extern "C"
