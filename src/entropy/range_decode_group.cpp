#include <algorithm>
#include <cstring>

#include "core/cpu_features.hpp"
#include "entropy/range_coder_group.hpp"
#include "entropy/range_decode_lanes.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zova::rc {

namespace {

bool has_bmi2() {
#if defined(__x86_64__)
    static const bool yes = [] {
        __builtin_cpu_init();
        // LZCNT is bit 5 of ECX in the extended feature leaf.
        unsigned a = 0, b = 0, c = 0, d = 0;
        const bool lzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 5)) != 0;
        return lzcnt && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
    return yes;
#else
    return false;
#endif
}

bool has_avx512() {
#if defined(__x86_64__)
    static const bool yes = has_bmi2() && cpu_has_avx512() && __builtin_cpu_supports("avx512cd");
    return yes;
#else
    return false;
#endif
}

}  // namespace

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

DecodeIsa best_decode_isa() {
    return has_avx512() ? DecodeIsa::avx512 : has_bmi2() ? DecodeIsa::bmi2 : DecodeIsa::plain;
}

bool decode_isa_available(DecodeIsa isa) {
    switch (isa) {
        case DecodeIsa::plain:
            return true;
        case DecodeIsa::bmi2:
            return has_bmi2();
        case DecodeIsa::avx512:
            return has_avx512();
    }
    return false;
}

void decode_groups_on(DecodeIsa isa, const DecodeTables& tables, const DecodeJob* jobs,
                      uint32_t count, ZOVAerror* statuses) {
#if defined(__x86_64__)
    if (isa == DecodeIsa::bmi2) {
        decode_groups_bmi2(tables, jobs, count, statuses);
        return;
    }
    if (isa == DecodeIsa::avx512) {
        decode_groups_avx512(tables, jobs, count, statuses);
        return;
    }
#endif
    (void)isa;
    decode_lanes(tables, jobs, count, statuses);
}

void decode_groups(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                   ZOVAerror* statuses) {
    decode_groups_on(best_decode_isa(), tables, jobs, count, statuses);
}

ZOVAerror decode_group(const DecodeTables& tables, const uint8_t* coded, uint64_t codedLength,
                       uint8_t* out, uint64_t outLength) {
    const DecodeJob job{coded, codedLength, out, outLength};
    ZOVAerror status;
    decode_groups(tables, &job, 1, &status);
    return status;
}

}  // namespace zova::rc
