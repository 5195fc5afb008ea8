// Intra brick decoder: any byte string as one brick encoding.
#include <zova/codec.h>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOVAbufferReader in;
    zova_buffer_reader_create(&in, data, size);
    ZOVAbrick brick;
    if (zova_brick_decode_intra(&in, &brick) == ZOVA_SUCCESS)
        zova_fuzz::check_filled_alpha(brick);
    FUZZ_CHECK(in.readPos <= in.len);
    return 0;
}
