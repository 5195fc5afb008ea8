/*
 * Serves a requested frame by decoding forward from the kept frame or an earlier I-frame, holding
 * on to one frame as reference along the way.
 */
#include "container/frame_cursor.hpp"

#include "core/log.hpp"

namespace zova {

bool FrameCursor::is_predicted(uint64_t k) const {
    return (decoder_->common.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT) != ZOVA_FRAME_TYPE_INTRA;
}

ZOVAerror FrameCursor::decode(uint64_t k, SharedFrame* out) {
    const uint64_t count = decoder_->common.frameCount;
    if (k >= count)
        return fail(ZOVA_ERROR_INVALID_INPUT, "frame index past the end of the file");
    if (kept_ && keptIdx_ == k) {
        *out = kept_;
        return ZOVA_SUCCESS;
    }

    // A file whose frame 0 is predicted starts at 0 and fails there.
    const int64_t iFrame = zova_decoder_get_prev_i_frame_idx(decoder_, k);
    uint64_t next = iFrame < 0 ? 0 : static_cast<uint64_t>(iFrame);
    // With an I-frame at 4 and k = 9, a kept frame 6 resumes at 7, but a kept frame 3 is dropped.
    if (kept_ && keptIdx_ < k && keptIdx_ >= next)
        next = keptIdx_ + 1;
    else
        forget();

    for (;; next++) {
        ZOVAframe filled;
        // Whenever a frame is kept here it is number next - 1; otherwise the reference count
        // passed is 0.
        const ZOVAframeRef ref{next - 1, kept_.get()};
        ZOVA_TRY(zova_decoder_decode_frame(decoder_, next, kept_ ? 1 : 0, &ref, &filled));
        decoded_++;
        SharedFrame frame;
        ZOVA_TRY(share_frame(filled, &frame));
        forget();
        if (next < k || (k + 1 < count && is_predicted(k + 1))) {
            kept_ = frame;
            keptIdx_ = next;
        }
        if (next == k) {
            *out = std::move(frame);
            return ZOVA_SUCCESS;
        }
    }
}

}  // namespace zova
