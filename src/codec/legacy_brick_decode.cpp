// Version 1.0 bricks: a type byte, then an intra encoding or a predictive one
// whose motion vector bytes are signed offsets. Decoding rewrites those bytes
// into the current form, so the upgrade copies bricks without coding them.
#include <zova/codec.h>

#include "codec/predictive.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

extern "C" {

ZOVAerror zova_brick_decode_legacy(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx, uint32_t by,
                                   uint32_t bz, const ZOVAframe* prevFrame, uint8_t* isIntra) {
    ZOVA_REQUIRE(in);
    ZOVA_REQUIRE(out);
    ZOVA_REQUIRE(isIntra);
    uint8_t type = 0;
    ZOVA_TRY(zova_buffer_reader_get(in, &type));
    *isIntra = type == ZOVA_LEGACY_BRICK_INTRA ? 1 : 0;
    if (type == ZOVA_LEGACY_BRICK_INTRA)
        return zova_brick_decode_intra(in, out);
    if (type != ZOVA_LEGACY_BRICK_PREDICTIVE)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid brick encoding type");
    if (prevFrame == nullptr)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                          "a predictive brick needs the previous frame");

    const uint64_t at = zova_buffer_reader_tell(in);
    uint8_t vector[3];
    ZOVA_TRY(zova_buffer_reader_read(in, 3, vector));
    // The caller hands over writable bytes behind the reader's read-only view.
    auto* stored = const_cast<uint8_t*>(in->buf + at);
    for (int i = 0; i < 3; i++)
        stored[i] = vector[i] ^ 0x80;
    const zova::MotionVector offsets{static_cast<int8_t>(vector[0]), static_cast<int8_t>(vector[1]),
                                     static_cast<int8_t>(vector[2])};
    return zova::decode_predictive_with_offsets(in, out, bx, by, bz, prevFrame, offsets);
}

}  // extern "C"
