// Lossless brick decoder: any byte string as one brick encoding. A brick that
// decodes must come back unchanged from its own encoding.
#include <zova/codec.h>

#include <cstring>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOVAbufferReader in;
    zova_buffer_reader_create(&in, data, size);
    ZOVAbrick brick;
    const ZOVAerror status = zova_brick_decode_lossless(&in, &brick);
    FUZZ_CHECK(in.readPos <= in.len);
    if (status != ZOVA_SUCCESS)
        return 0;
    zova_fuzz::check_filled_alpha(brick);

    ZOVAbufferWriter out;
    FUZZ_CHECK(zova_buffer_writer_create(&out, 0) == ZOVA_SUCCESS);
    FUZZ_CHECK(zova_brick_encode_lossless(&brick, &out) == ZOVA_SUCCESS);
    ZOVAbufferReader back;
    zova_buffer_reader_create(&back, out.buf, out.len);
    ZOVAbrick again;
    FUZZ_CHECK(zova_brick_decode_lossless(&back, &again) == ZOVA_SUCCESS);
    FUZZ_CHECK(back.readPos == out.len);
    FUZZ_CHECK(std::memcmp(&again, &brick, sizeof(brick)) == 0);
    zova_buffer_writer_destroy(&out);
    return 0;
}
