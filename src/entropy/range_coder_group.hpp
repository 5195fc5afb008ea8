// Coding of one group: the unit of parallel work in the range coder, run by
// one pool worker each. Exposed so that single-thread speed can be measured
// without the pool.
#pragma once

#include <zova/core.h>

#include "core/cpu_level.hpp"
#include "entropy/range_coder_model.hpp"

namespace zova::rc {

// A payload given as the concatenation of several buffers.
struct Input {
    uint32_t numBufs;
    const uint64_t* sizes;
    const uint8_t* const* bufs;
};

// Codes input bytes [start, start + length) of `input` and then EOF_SYMBOL,
// appending the digits and the four flush bytes of `low` to `out`. The model
// must come from scale_counts() over an input holding these bytes, so that
// every byte coded has a frequency of at least 1.
ZOVAerror encode_group(const Model& model, const Input& input, uint64_t start, uint64_t length,
                       ZOVAbufferWriter* out);

// One group to encode: input bytes [start, start + length), coded into `out`.
struct EncodeJob {
    uint64_t start;
    uint64_t length;
    ZOVAbufferWriter* out;
};

// Groups encoded side by side on this thread, as many as this at a time.
constexpr uint32_t kEncodeLanes = 4;

// Encodes several groups as encode_group() does, side by side so that their
// dependency chains overlap; statuses[i] receives job i's status.
void encode_groups(const Model& model, const Input& input, const EncodeJob* jobs, uint32_t count,
                   ZOVAerror* statuses);

// What every decoding group reads: the model and, for monotone models, the
// symbol owning each value below cumulative[EOF_SYMBOL], which replaces the
// binary search over the cumulative table.
struct DecodeTables {
    Model model;
    uint8_t symbol[MAX_SYMBOLS];
    // The vector decoder reads each symbol as the low byte of a 4-byte word.
    uint8_t symbolTail[3];
    // model.packed[symbol[value]] for each value of `symbol`: the symbol's
    // cumulative and frequency in one load, without waiting for the symbol.
    uint32_t packedOf[MAX_SYMBOLS];
};

// Builds the model from the stored `freq` already in tables->model.
void build_decode_tables(DecodeTables* tables);

// One group to decode: its coded bytes and its slice of the output.
struct DecodeJob {
    const uint8_t* coded;
    uint64_t codedLength;
    uint8_t* out;
    uint64_t outLength;
};

// Groups decoded side by side on this thread, as many as this at a time;
// the AVX-512 build takes four times as many, as four vectors of eight.
constexpr uint32_t kDecodeLanes = 8;
constexpr uint32_t kWideDecodeLanes = 4 * kDecodeLanes;

// Decodes several groups on this thread, side by side so that their
// independent dependency chains overlap; statuses[i] receives job i's status.
void decode_groups(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                   ZOVAerror* statuses);

// The builds of the group decoder, one per level: plain, the avx2 level's
// (its BMI2 and LZCNT) and the avx512 level's (32 lanes in vectors).
// decode_groups() takes cpu_level()'s; the tests prove each supported one
// against the plain reference. This runs the given level's build, which
// must be supported.
void decode_groups_on(CpuLevel level, const DecodeTables& tables, const DecodeJob* jobs,
                      uint32_t count, ZOVAerror* statuses);

#if defined(__x86_64__)
void decode_groups_avx2(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                        ZOVAerror* statuses);
void decode_groups_avx512(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                          ZOVAerror* statuses);
#endif

// Decodes one group of `codedLength` bytes into exactly `outLength` bytes at
// `out`. Bytes past the coded length read as 0. Fails with
// ZOVA_ERROR_INVALID_INPUT when the group ends early or late, or when the
// table cannot describe it (total 0, a symbol of frequency 0).
ZOVAerror decode_group(const DecodeTables& tables, const uint8_t* coded, uint64_t codedLength,
                       uint8_t* out, uint64_t outLength);

}  // namespace zova::rc
