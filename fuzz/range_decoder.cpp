// Range decoder: any byte string given as a whole stream. A stream that
// decodes must survive a round trip through the encoder.
#include <zova/range_coder.h>

#include <cstring>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOVAbufferWriter out;
    if (zova_buffer_writer_create(&out, 0) != ZOVA_SUCCESS)
        return 0;
    if (zova_rc_decode(size, data, &out) == ZOVA_SUCCESS && out.len != 0) {
        ZOVAbufferWriter stream, again;
        FUZZ_CHECK(zova_buffer_writer_create(&stream, 0) == ZOVA_SUCCESS);
        FUZZ_CHECK(zova_buffer_writer_create(&again, 0) == ZOVA_SUCCESS);
        FUZZ_CHECK(zova_rc_encode(out.len, out.buf, &stream) == ZOVA_SUCCESS);
        FUZZ_CHECK(zova_rc_decode(stream.len, stream.buf, &again) == ZOVA_SUCCESS);
        FUZZ_CHECK(again.len == out.len && std::memcmp(again.buf, out.buf, out.len) == 0);
        zova_buffer_writer_destroy(&again);
        zova_buffer_writer_destroy(&stream);
    }
    zova_buffer_writer_destroy(&out);
    return 0;
}
