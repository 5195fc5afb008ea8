// Which frames a reader decodes to reach frame k. A P-frame needs the frame
// before it, so frames are decoded in order from a starting point up to k:
// from the frame the reader still holds when that lies between k's I-frame
// and k (reading in order then costs one decode per frame), else from k's
// I-frame. Every decoder that keeps a frame between calls (the reader, the
// GPU frame decoder, the browser's decoder in web/zova_file.js) follows this
// one rule.
#pragma once

#include <cstdint>

namespace zova {

// The first frame to decode, in order up to k, given the index of k's
// previous I-frame (`iFrame`, -1 when there is none: decoding then starts at
// 0 and fails there) and of the frame at hand (`held`, -1 for none). k + 1
// when the held frame is k: nothing to decode.
constexpr uint64_t first_frame_to_decode(int64_t iFrame, uint64_t k, int64_t held) {
    if (held >= 0 && static_cast<uint64_t>(held) == k)
        return k + 1;
    const uint64_t first = iFrame < 0 ? 0 : static_cast<uint64_t>(iFrame);
    if (held >= 0 && static_cast<uint64_t>(held) >= first && static_cast<uint64_t>(held) < k)
        return static_cast<uint64_t>(held) + 1;
    return first;
}

}  // namespace zova
