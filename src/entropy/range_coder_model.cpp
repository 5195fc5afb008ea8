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
