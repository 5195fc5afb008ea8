// The checks of the encoder's creation arguments. Callers other than the
// Python layer reach the header's 32-bit fields and the codecs directly, so a
// bad value must be a status here rather than a corrupt file later.
#include <cmath>

#include "container/encoder_internal.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "frame/map_walk.hpp"

namespace {

ZOVAerror check_dimension(uint64_t voxels, const char* name) {
    if (voxels == 0 || voxels % ZOVA_BRICK_SIZE != 0 || voxels > UINT32_MAX) {
        zova::log_errorf(
            "invalid argument - %s must be a non-zero multiple of 8 that fits in 32 bits", name);
        return ZOVA_ERROR_INVALID_ARGUMENTS;
    }
    return ZOVA_SUCCESS;
}

}  // namespace

namespace zova {

ZOVAerror check_encoder_arguments(uint64_t width, uint64_t height, uint64_t depth, float framerate,
                                  const ZOVAencodingParams& params, const char* outputPath) {
    ZOVA_REQUIRE(outputPath);
    if (outputPath[0] == '\0')
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "invalid argument - outputPath is empty");
    ZOVA_TRY(check_dimension(width, "width"));
    ZOVA_TRY(check_dimension(height, "height"));
    ZOVA_TRY(check_dimension(depth, "depth"));
    if (cell_count(width / ZOVA_BRICK_SIZE, height / ZOVA_BRICK_SIZE, depth / ZOVA_BRICK_SIZE) >=
        kMaxCells)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                    "invalid argument - width, height and depth give 2^32 or more brick cells");
    if (!std::isfinite(framerate) || !(framerate > 0.0f))
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                    "invalid argument - framerate must be finite and above 0");
    // Written so that NaN fails too.
    if (!(params.vqRangeCutoff >= 0.0f && params.vqRangeCutoff <= 1.0f))
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                    "invalid argument - vqRangeCutoff must be between 0.0 and 1.0");
    if (params.motionVectors != ZOVA_MOTION_VECTORS_OFF &&
        params.motionVectors != ZOVA_MOTION_VECTORS_FAST &&
        params.motionVectors != ZOVA_MOTION_VECTORS_FULL)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                    "invalid argument - motionVectors must be 0 (off), 1 (fast) or 2 (full)");
    return ZOVA_SUCCESS;
}

}  // namespace zova
