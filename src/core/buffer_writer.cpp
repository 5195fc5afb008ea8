/*
 * Grows a heap block as bytes are written at a movable position. Writes, single bytes and
 * reservations first make room through ensure_room, which may move the block, then step forward
 * through advance. Seeking back and writing overwrites in place, and len rises only when the
 * position passes it. The order writePos <= len <= cap holds throughout, and a failed growth
 * leaves the block and its contents as they were.
 */
#include <cstdlib>
#include <cstring>

#include "core/arguments.hpp"
#include "core/log.hpp"

namespace {

// Makes room for `size` more bytes at the write position: capacity doubles
// (at least once) until it holds them. An end that would not fit in 64 bits
// is refused like a failed allocation instead of wrapping to a tiny block.
ZOVAerror ensure_room(ZOVAbufferWriter* writer, uint64_t size) {
    if (size > UINT64_MAX - writer->writePos)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc buffer to write to");
    const uint64_t end = writer->writePos + size;
    if (end <= writer->cap)
        return ZOVA_SUCCESS;
    // Not 0 after a successful create, so doubling makes progress: with cap 8, writePos 6 and size
    // 20, end is 26 and cap goes to 16, then 32.
    uint64_t cap = writer->cap;
    do {
        if (cap > UINT64_MAX / 2)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc buffer to write to");
        cap *= 2;
    } while (cap < end);
    if (cap > SIZE_MAX)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc buffer to write to");
    // A failed realloc keeps the old block, so buf is replaced only after the null check. A
    // successful one may move the block, and pointers into it are then stale.
    auto* grown = static_cast<uint8_t*>(std::realloc(writer->buf, cap));
    if (grown == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc buffer to write to");
    writer->buf = grown;
    writer->cap = cap;
    return ZOVA_SUCCESS;
}

void advance(ZOVAbufferWriter* writer, uint64_t size) {
    writer->writePos += size;
    if (writer->writePos > writer->len)
        writer->len = writer->writePos;
}

}  // namespace

extern "C" {

ZOVAerror zova_buffer_writer_create(ZOVAbufferWriter* writer, uint64_t initialCap) {
    ZOVA_REQUIRE(writer);
    const uint64_t cap = initialCap != 0 ? initialCap : ZOVA_BUFFER_WRITER_DEFAULT_CAP;
    writer->len = 0;
    writer->writePos = 0;
    // Stays 0 until the allocation has succeeded, so a failed create leaves an empty writer with a
    // null buf.
    writer->cap = 0;
    writer->buf = cap <= SIZE_MAX ? static_cast<uint8_t*>(std::malloc(cap)) : nullptr;
    if (writer->buf == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to alloc buffer to write to");
    writer->cap = cap;
    return ZOVA_SUCCESS;
}

void zova_buffer_writer_destroy(ZOVAbufferWriter* writer) {
    if (writer->buf != nullptr)
        std::free(writer->buf);
}

ZOVAerror zova_buffer_writer_write(ZOVAbufferWriter* writer, uint64_t size, const void* src) {
    ZOVA_TRY(ensure_room(writer, size));
    if (size != 0)
        std::memcpy(writer->buf + writer->writePos, src, size);
    advance(writer, size);
    return ZOVA_SUCCESS;
}

ZOVAerror zova_buffer_writer_put(ZOVAbufferWriter* writer, uint32_t byte) {
    // A single byte grows by exactly one doubling, which ensure_room gives.
    ZOVA_TRY(ensure_room(writer, 1));
    writer->buf[writer->writePos] = static_cast<uint8_t>(byte);
    advance(writer, 1);
    return ZOVA_SUCCESS;
}

// The skipped bytes count towards len but are not set, so the caller has to fill them, for
// instance by seeking back later.
ZOVAerror zova_buffer_writer_reserve(ZOVAbufferWriter* writer, uint64_t size) {
    ZOVA_TRY(ensure_room(writer, size));
    advance(writer, size);
    return ZOVA_SUCCESS;
}

ZOVAerror zova_buffer_writer_seek(ZOVAbufferWriter* writer, uint64_t pos) {
    if (pos > writer->len)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "attempting to seek past end of buffer");
    writer->writePos = pos;
    return ZOVA_SUCCESS;
}

uint64_t zova_buffer_writer_tell(const ZOVAbufferWriter* writer) {
    return writer->writePos;
}

// Keeps the block and its capacity, so refilling up to the earlier size allocates nothing.
void zova_buffer_writer_reset(ZOVAbufferWriter* writer) {
    writer->len = 0;
    writer->writePos = 0;
}

}  // extern "C"
