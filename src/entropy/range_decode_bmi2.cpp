// The group decoder built for x86-64 processors with BMI2 and LZCNT: shifts
// by a register without flag merging, multiplies without fixed registers and
// one instruction for the count of settled digits. Taken at run time where
// the processor has them; the plain build stays for every other one.
#if defined(__x86_64__)

#include <algorithm>
#include <cstring>

#include "core/log.hpp"
#include "entropy/range_coder_group.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi,bmi2,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi,bmi2,lzcnt")
#endif

#include "entropy/range_decode_lanes.hpp"

namespace zova::rc {

void decode_groups_bmi2(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                        ZOVAerror* statuses) {
    decode_lanes(tables, jobs, count, statuses);
}

}  // namespace zova::rc

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
