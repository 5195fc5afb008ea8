// The group decoder built for x86-64 processors with AVX-512 (F, VL, BW, CD)
// besides BMI2 and LZCNT: 32 groups in vectors, their symbol values
// divided eight at a time. Taken at run time where the processor has them.
// Every shared header is included before the target pragma, so that no
// out-of-line copy of a shared inline function is built with instructions
// other processors lack.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "core/log.hpp"
#include "core/target_pragmas.hpp"
#include "entropy/range_coder_group.hpp"

ZOVA_TARGET_BEGIN("bmi,bmi2,lzcnt,avx2,avx512f,avx512vl,avx512bw,avx512cd")
#if !defined(__clang__)
// GCC's own widening intrinsics start from a deliberately undefined vector,
// which its uninitialised-use analysis reports once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ZOVA_RC_LANES_AVX512 1
#include "entropy/range_decode_lanes.hpp"

namespace zova::rc {

void decode_groups_avx512(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                          ZOVAerror* statuses) {
    decode_lanes(tables, jobs, count, statuses);
}

}  // namespace zova::rc

ZOVA_TARGET_END

#endif  // __x86_64__
