// The group decoder of the avx2 level, built for the BMI2 and LZCNT it
// includes: shifts by a register without flag merging, multiplies without
// fixed registers and one instruction for the count of settled digits. Its
// lanes are scalar, so it asks for no vector instructions.
#if defined(__x86_64__)

#include <algorithm>
#include <cstring>

#include "core/log.hpp"
#include "core/target_pragmas.hpp"
#include "entropy/range_coder_group.hpp"

ZOVA_TARGET_BEGIN("bmi,bmi2,lzcnt")

#include "entropy/range_decode_lanes.hpp"

namespace zova::rc {

void decode_groups_avx2(const DecodeTables& tables, const DecodeJob* jobs, uint32_t count,
                        ZOVAerror* statuses) {
    decode_lanes(tables, jobs, count, statuses);
}

}  // namespace zova::rc

ZOVA_TARGET_END

#endif  // __x86_64__
