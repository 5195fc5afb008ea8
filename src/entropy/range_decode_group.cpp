/*
 * Builds the lookup tables for symbol decoding and sends batches of groups to the decoder variant
 * for the processor's level. The tables must be built before any group is decoded, and decoding
 * only reads them.
 */
#include <algorithm>
#include <cstring>

#include "entropy/range_coder_group.hpp"
#include "entropy/range_decode_lanes.hpp"

namespace zova::rc {

// Expects the frequencies to be filled in; finish_model derives the rest. A symbol with cumulative
// 5 and frequency 3 fills slots 5 to 7, and one of frequency 0 fills none. Without monotone sums
// the slots stay unfilled, and decoding searches the cumulative table instead.
void build_decode_tables(DecodeTables* tables) {
    Model& model = tables->model;
    finish_model(&model);
    if (!model.monotone)
        return;
    for (uint32_t s = 0; s < 256; s++) {
        std::memset(tables->symbol + model.cumulative[s], static_cast<int>(s), model.freq[s]);
        std::fill_n(tables->packedOf + model.cumulative[s], model.freq[s], model.packed[s]);
    }
}

void decode_groups_on(CpuLevel level, const DecodeTables& tables, const DecodeJob* jobs,
                      uint32_t count, ZOVAerror* statuses) {
#if defined(__x86_64__)
    switch (level) {
        case CpuLevel::avx512:
            decode_groups_avx512(tables, jobs, count, statuses);
            return;
        case CpuLevel::avx2:
            decode_groups_avx2(tables, jobs, count, statuses);
            return;
        case CpuLevel::plain:
            break;
    }
#else
    (void)level;
#endif
    decode_lanes(tables, jobs, count, statuses);
}

void decode_groups(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                   ZOVAerror* statuses) {
    decode_groups_on(cpu_level(), tables, jobs, count, statuses);
}

ZOVAerror decode_group(const DecodeTables& tables, const uint8_t* coded, uint64_t codedLength,
                       uint8_t* out, uint64_t outLength) {
    const DecodeJob job{coded, codedLength, out, outLength};
    ZOVAerror status;
    decode_groups(tables, &job, 1, &status);
    return status;
}

}  // namespace zova::rc
