#include "container/frame_cursor.hpp"

#include "core/log.hpp"

namespace zova {

bool FrameCursor::is_predicted(uint64_t k) const {
    return (decoder_->common.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT) != ZOVA_FRAME_TYPE_INTRA;
}

void FrameCursor::forget() noexcept {
    if (haveKept_)
        zova_frame_destroy(&kept_);
    haveKept_ = false;
}

ZOVAerror FrameCursor::decode(uint64_t k, ZOVAframe* out) {
    const uint64_t count = decoder_->common.frameCount;
    if (k >= count)
        return fail(ZOVA_ERROR_INVALID_INPUT, "frame index past the end of the file");
    if (haveKept_ && keptIdx_ == k)
        return zova_frame_clone(&kept_, out);

    // A file whose frame 0 is predicted starts at 0 and fails there.
    const int64_t iFrame = zova_decoder_get_prev_i_frame_idx(decoder_, k);
    uint64_t next = iFrame < 0 ? 0 : static_cast<uint64_t>(iFrame);
    if (haveKept_ && keptIdx_ < k && keptIdx_ >= next)
        next = keptIdx_ + 1;
    else
        forget();

    for (;; next++) {
        ZOVAframe frame;
        const ZOVAframeRef ref{next - 1, &kept_};
        ZOVA_TRY(zova_decoder_decode_frame(decoder_, next, haveKept_ ? 1 : 0, &ref, &frame));
        decoded_++;
        forget();
        if (next < k) {
            kept_ = frame;
            keptIdx_ = next;
            haveKept_ = true;
            continue;
        }
        if (k + 1 < count && is_predicted(k + 1)) {
            // The next frame needs this one unchanged: the caller gets a copy.
            const ZOVAerror status = zova_frame_clone(&frame, out);
            kept_ = frame;
            keptIdx_ = k;
            haveKept_ = true;
            return status;
        }
        *out = frame;
        return ZOVA_SUCCESS;
    }
}

}  // namespace zova
