// A decoded frame with several owners: a reader that keeps the frame the next
// predicted frame depends on can hand the same frame to its caller instead of
// copying megabytes per frame. Nobody changes a frame while another owner
// holds it; an owner that wants to change it copies it first (copy on write).
#pragma once

#include <zova/frame.h>

#include <memory>
#include <new>

namespace zova {

using SharedFrame = std::shared_ptr<ZOVAframe>;

// Takes over a record a library call has just filled; on failure the record
// is destroyed, so it never leaks.
inline ZOVAerror share_frame(ZOVAframe& filled, SharedFrame* out) noexcept {
    ZOVAframe* owned = new (std::nothrow) ZOVAframe(filled);
    if (owned == nullptr) {
        zova_frame_destroy(&filled);
        return ZOVA_ERROR_OUT_OF_MEMORY;
    }
    try {
        *out = SharedFrame(owned, [](ZOVAframe* f) {
            zova_frame_destroy(f);
            delete f;
        });
    } catch (const std::bad_alloc&) {  // the deleter has already run
        return ZOVA_ERROR_OUT_OF_MEMORY;
    }
    return ZOVA_SUCCESS;
}

}  // namespace zova
