// Carrying audio over from a tool's input to its output.
#include "tools/frame_stream.hpp"

namespace zova {

ZOVAerror carry_audio(Reader& reader, ZOVAencoder* encoder, uint64_t startFrame,
                      uint64_t numFrames) {
    if (numFrames == 0)
        return ZOVA_SUCCESS;
    ZOVAaudio audio;
    ZOVA_TRY(reader.decode_audio(&audio, startFrame, numFrames, ZOVA_AUDIO_FORMAT_RAW));
    const ZOVAerror status = zova_encoder_accept_audio_frames(
        encoder, static_cast<const uint8_t*>(audio.data), audio.numFrames);
    reader.free_audio(&audio);
    return status;
}

}  // namespace zova
