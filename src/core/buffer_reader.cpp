/*
 * Reads a caller's byte block through a cursor that read and seek keep at or below len, so the
 * subtraction that finds the remaining bytes cannot go negative.
 */
#include <cstring>

#include "core/arguments.hpp"
#include "core/buffer_messages.hpp"
#include "core/log.hpp"

extern "C" {

ZOVAerror zova_buffer_reader_create(ZOVAbufferReader* reader, const uint8_t* data, uint64_t size) {
    ZOVA_REQUIRE(reader);
    if (size != 0)
        ZOVA_REQUIRE(data);
    reader->buf = data;
    reader->len = size;
    reader->readPos = 0;
    return ZOVA_SUCCESS;
}

ZOVAerror zova_buffer_reader_read(ZOVAbufferReader* reader, uint64_t size, void* dst) {
    // Compare against the remaining bytes so that a huge size cannot wrap.
    if (size > reader->len - reader->readPos)
        return zova::fail(zova::kReadPastEnd);
    // An empty reader may hold a null block, which memcpy must not be given even for zero bytes.
    if (size != 0)
        std::memcpy(dst, reader->buf + reader->readPos, size);
    reader->readPos += size;
    return ZOVA_SUCCESS;
}

ZOVAerror zova_buffer_reader_get(ZOVAbufferReader* reader, uint8_t* out) {
    return zova_buffer_reader_read(reader, 1, out);
}

ZOVAerror zova_buffer_reader_seek(ZOVAbufferReader* reader, uint64_t pos) {
    // A position equal to len is accepted: it is the end, where only a read of zero bytes
    // succeeds.
    if (pos > reader->len)
        return zova::fail(zova::kSeekPastEnd);
    reader->readPos = pos;
    return ZOVA_SUCCESS;
}

uint64_t zova_buffer_reader_tell(const ZOVAbufferReader* reader) {
    return reader->readPos;
}

}  // extern "C"
