#include "entropy/range_coder_model.hpp"

namespace zova::rc {

void finish_model(Model* model) {
    uint32_t sum = 0;
    model->cumulative[0] = 0;
    for (uint32_t s = 0; s < NUM_SYMBOLS; s++) {
        sum += model->freq[s];
        model->cumulative[s + 1] = static_cast<uint16_t>(sum);
        model->packed[s] = model->cumulative[s] | uint32_t{model->freq[s]} << 16;
    }
    model->total = model->cumulative[NUM_SYMBOLS];
    model->monotone = sum <= MAX_SYMBOLS;
    model->reciprocal =
        model->total == 0 ? 0 : ((uint64_t{1} << 48) + model->total - 1) / model->total;
}

void count_bytes(const uint8_t* data, uint64_t size, uint64_t counts[256]) {
    // At most 1 GiB per pass, so that the u32 tables cannot wrap. Four tables
    // let neighbouring equal bytes update different counters.
    constexpr uint64_t kChunk = uint64_t{1} << 30;
    while (size != 0) {
        const uint64_t n = size < kChunk ? size : kChunk;
        uint32_t c[4][256] = {};
        uint64_t i = 0;
        for (; i + 4 <= n; i += 4) {
            c[0][data[i]]++;
            c[1][data[i + 1]]++;
            c[2][data[i + 2]]++;
            c[3][data[i + 3]]++;
        }
        for (; i < n; i++)
            c[0][data[i]]++;
        for (int s = 0; s < 256; s++)
            counts[s] += uint64_t{c[0][s]} + c[1][s] + c[2][s] + c[3][s];
        data += n;
        size -= n;
    }
}

void scale_counts(const uint64_t counts[256], uint64_t length, Model* model) {
    // (length + 65535) / 65535, written so that the sum cannot wrap.
    const uint64_t d = length / MAX_SYMBOLS + 1;
    uint64_t sum = 1;
    for (uint32_t s = 0; s < 256; s++) {
        uint64_t f = counts[s] / d;
        if (f == 0 && counts[s] != 0)
            f = 1;
        // f < 65535: every count is at most length, and length / d < 65535.
        model->freq[s] = static_cast<uint16_t>(f);
        sum += f;
    }
    model->freq[EOF_SYMBOL] = 1;
    // Raising rare bytes to 1 can push the sum past 65535 (by at most 257).
    // The largest frequency is then far above 1, so lowering it costs the
    // least and never drops an occurring symbol.
    for (; sum > MAX_SYMBOLS; sum--) {
        uint32_t largest = 0;
        for (uint32_t s = 1; s < 256; s++) {
            if (model->freq[s] > model->freq[largest])
                largest = s;
        }
        model->freq[largest]--;
    }
    finish_model(model);
}

}  // namespace zova::rc
