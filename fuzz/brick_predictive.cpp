// Predictive brick decoder against a fixed 2 x 2 x 2 previous frame. The
// first three input bytes choose the brick position, the rest is the
// brick encoding.
#include <zova/codec.h>

#include "fuzz_support.hpp"

namespace {

const ZOVAframe& reference() {
    static ZOVAframe frame = [] {
        ZOVAframe f;
        FUZZ_CHECK(zova_fuzz::make_reference_frame(&f) == ZOVA_SUCCESS);
        return f;
    }();
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zova_fuzz::position_from_byte;
    if (size < zova_fuzz::kPositionBytes)
        return 0;
    ZOVAbufferReader in;
    zova_buffer_reader_create(&in, data + zova_fuzz::kPositionBytes,
                              size - zova_fuzz::kPositionBytes);
    ZOVAbrick brick;
    if (zova_brick_decode_predictive(&in, &brick, position_from_byte(data[0]),
                                     position_from_byte(data[1]), position_from_byte(data[2]),
                                     &reference()) == ZOVA_SUCCESS)
        zova_fuzz::check_filled_alpha(brick);
    FUZZ_CHECK(in.readPos <= in.len);
    return 0;
}
