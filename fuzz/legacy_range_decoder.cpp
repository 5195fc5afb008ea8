// Version 1.0 range decoder: any byte string as one stream, decoded with a
// bound on its output. A stream that decodes must stay within the bound and
// survive a round trip through the test writer's encoder.
#include <zova/range_coder.h>

#include <cstring>

#include "fuzz_support.hpp"
#include "support/legacy_writer.hpp"

namespace {

constexpr uint64_t kMaxOutput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOVAbufferWriter out;
    if (zova_buffer_writer_create(&out, 0) != ZOVA_SUCCESS)
        return 0;
    const ZOVAerror status = zova_rc_legacy_decode_bounded(size, data, kMaxOutput, &out);
    FUZZ_CHECK(out.len <= kMaxOutput);
    if (status == ZOVA_SUCCESS) {
        const zova_legacy::Bytes again = zova_legacy::rc_encode(out.buf, out.len);
        ZOVAbufferWriter back;
        FUZZ_CHECK(zova_buffer_writer_create(&back, 0) == ZOVA_SUCCESS);
        FUZZ_CHECK(zova_rc_legacy_decode(again.size(), again.data(), &back) == ZOVA_SUCCESS);
        FUZZ_CHECK(back.len == out.len && std::memcmp(back.buf, out.buf, out.len) == 0);
        zova_buffer_writer_destroy(&back);
    }
    zova_buffer_writer_destroy(&out);
    return 0;
}
