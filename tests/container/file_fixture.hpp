// Encoding small files for the container tests and reading them back raw.
#pragma once

#include <zova/decoder.h>
#include <zova/encoder.h>

#include <cstring>
#include <string>
#include <vector>

#include "container/file_header.hpp"
#include "support/scene.hpp"

namespace zova_test {

inline ZOVAencodingParams params(uint32_t gop, uint32_t mv = ZOVA_MOTION_VECTORS_FAST) {
    ZOVAencodingParams p{};
    p.gopSize = gop;
    p.motionVectors = mv;
    p.vqRangeCutoff = 0.05f;
    p.vqMaxCentroids = 255;
    return p;
}

// Sets hasAudio, which a value-initialised ZOVAaudioParams leaves at 0; EncodedClip sends audio
// only when it is set.
inline ZOVAaudioParams audio(uint16_t channels, uint32_t rate, uint16_t bytes) {
    ZOVAaudioParams a{};
    a.hasAudio = 1;
    a.numChannels = channels;
    a.sampleRate = rate;
    a.bytesPerSample = bytes;
    return a;
}

// The parsed pieces of a finished file.
struct RawFile {
    std::vector<uint8_t> bytes;
    ZOVAfileHeader header{};
    std::vector<uint64_t> frameTable, audioTable;

    // A file shorter than the header leaves the header zeroed and both tables empty, so a test
    // should check the size or counts before using them.
    explicit RawFile(const std::string& path) : bytes(read_all(path)) {
        if (bytes.size() < ZOVA_FILE_HEADER_SIZE)
            return;
        header = zova::header_from_bytes(bytes.data());
        frameTable = table(header.frameTableOffset, header.frameCount);
        audioTable = table(header.audioChunkTableOffset, header.audioChunkCount);
    }
    // Returns count entries in every case; they stay zero when the table does not fit in the file.
    std::vector<uint64_t> table(uint64_t offset, uint64_t count) const {
        std::vector<uint64_t> t(count);
        if (count != 0 && offset + 8 * count <= bytes.size())
            std::memcpy(t.data(), bytes.data() + offset, 8 * count);
        return t;
    }
    template <class T>
    T at(uint64_t offset) const {
        // Copied with memcpy because offsets in the file need not be aligned for T. The caller
        // must keep offset + sizeof(T) within bytes.
        T v;
        std::memcpy(&v, bytes.data() + offset, sizeof(T));
        return v;
    }
};

// Encodes `frames` animated scene frames of `bricks`^3 bricks and keeps the
// encoder's reconstruction of each one.
struct EncodedClip {
    std::string path;
    std::vector<ZOVAframe> recon;

    EncodedClip(const std::string& name, uint32_t bricks, int frames, ZOVAencodingParams p,
                ZOVAaudioParams a = {}, uint64_t audioFramesAfterEach = 0)
        : path(temp_path(name)) {
        ZOVAencoder enc;
        // EXPECT rather than ASSERT, as a fatal assertion returns a value and cannot be used in a
        // constructor.
        EXPECT_EQ(zova_encoder_create(&enc, 8 * bricks, 8 * bricks, 8 * bricks, 30.0f, p, a,
                                      path.c_str()),
                  ZOVA_SUCCESS);
        // One audio frame is a sample for every channel: 2 channels of 2 bytes make 4 bytes, so 5
        // audio frames fill a pcm buffer of 20.
        const uint64_t frameBytes = uint64_t{a.numChannels} * a.bytesPerSample;
        std::vector<uint8_t> pcm(audioFramesAfterEach * frameBytes);
        // Runs on across video frames, so byte i of the whole audio stream is i modulo 256 and a
        // reader can check any position without keeping the input.
        uint8_t next = 0;
        for (int t = 0; t < frames; t++) {
            OwnedFrame f(bricks, bricks, bricks);
            fill_scene(&f.f, bricks, t);
            EXPECT_EQ(zova_encoder_encode_frame(&enc, &f.f), ZOVA_SUCCESS);
            ZOVAframe copy;
            // Cloned after each frame because lastFrame changes with the next one. The clones
            // belong to this object and are released in its destructor.
            EXPECT_EQ(zova_frame_clone(&enc.lastFrame, &copy), ZOVA_SUCCESS);
            recon.push_back(copy);
            if (a.hasAudio && audioFramesAfterEach != 0) {
                for (auto& b : pcm)
                    b = next++;
                EXPECT_EQ(zova_encoder_accept_audio_frames(&enc, pcm.data(), audioFramesAfterEach),
                          ZOVA_SUCCESS);
            }
        }
        EXPECT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
    }
    ~EncodedClip() {
        for (auto& f : recon)
            zova_frame_destroy(&f);
    }
};

}  // namespace zova_test
