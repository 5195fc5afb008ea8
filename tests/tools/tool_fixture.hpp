// Small input files for the file tool tests, their decoded contents, and the
// reference outputs made by encoding decoded frames directly.
#pragma once

#include <zova/decoder.h>
#include <zova/encoder.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "container/file_fixture.hpp"

namespace zova_test {

struct ClipPlan {
    int frames = 6;
    ZOVAencodingParams params = zova_test::params(3);
    ZOVAaudioParams audio{};
    uint64_t audioPerFrame = 0;  // audio frames accepted after each frame
    float framerate = 30.0f;
    uint32_t bricks = 2;
    int firstT = 0;         // scene time of the first frame; the scene loops every 12 frames
    uint8_t audioSeed = 0;  // first audio byte; later bytes count up
};

inline void write_clip(const std::string& path, const ClipPlan& s) {
    ZOVAencoder enc;
    ASSERT_EQ(zova_encoder_create(&enc, 8 * s.bricks, 8 * s.bricks, 8 * s.bricks, s.framerate,
                                  s.params, s.audio, path.c_str()),
              ZOVA_SUCCESS);
    std::vector<uint8_t> pcm(s.audioPerFrame * s.audio.numChannels * s.audio.bytesPerSample);
    uint8_t next = s.audioSeed;
    for (int t = 0; t < s.frames; t++) {
        OwnedFrame f(s.bricks, s.bricks, s.bricks);
        fill_scene(&f.f, s.bricks, (s.firstT + t) % 12);
        ASSERT_EQ(zova_encoder_encode_frame(&enc, &f.f), ZOVA_SUCCESS);
        if (!pcm.empty()) {
            for (auto& b : pcm)
                b = next++;
            ASSERT_EQ(zova_encoder_accept_audio_frames(&enc, pcm.data(), s.audioPerFrame),
                      ZOVA_SUCCESS);
        }
    }
    ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
}

// Everything a decoder gives back from a file: its header fields, frame
// types, every frame and the raw audio. `ok` is false when it does not open
// or a frame does not decode.
struct DecodedFile {
    bool ok = false;
    ZOVAdecoderCommon info{};  // header fields only; the tables are not kept
    std::vector<int> types;
    std::vector<ZOVAframe> frames;
    std::vector<uint8_t> audio;

    explicit DecodedFile(const std::string& path) {
        ZOVAdecoder dec;
        if (zova_decoder_create_from_file(&dec, path.c_str()) != ZOVA_SUCCESS)
            return;
        info = dec.common;
        info.frameTable = info.audioChunkTable = nullptr;
        ok = true;
        for (uint64_t k = 0; k < dec.common.frameCount && ok; k++) {
            types.push_back(static_cast<int>(dec.common.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT));
            ZOVAframeRef ref{k - 1, k > 0 ? &frames.back() : nullptr};
            ZOVAframe f;
            ok = zova_decoder_decode_frame(&dec, k, k > 0 ? 1 : 0, &ref, &f) == ZOVA_SUCCESS;
            if (ok)
                frames.push_back(f);
        }
        const uint64_t n = zova_decoder_audio_frames(&dec);
        if (ok && n > 0) {
            ZOVAaudio a;
            ok = zova_decoder_decode_audio(&dec, &a, 0, n, ZOVA_AUDIO_FORMAT_RAW) == ZOVA_SUCCESS;
            if (ok) {
                const auto* bytes = static_cast<const uint8_t*>(a.data);
                audio.assign(bytes, bytes + n * audio_frame_bytes());
                zova_decoder_free_audio(&dec, &a);
            }
        }
        zova_decoder_destroy(&dec);
    }
    ~DecodedFile() {
        for (auto& f : frames)
            zova_frame_destroy(&f);
    }
    DecodedFile(const DecodedFile&) = delete;
    DecodedFile& operator=(const DecodedFile&) = delete;

    uint64_t audio_frame_bytes() const {
        return uint64_t{info.audioParams.numChannels} * info.audioParams.bytesPerSample;
    }
};

// One input's share of a reference output: frames [first, first + count) of a
// decoded file, then `audioFrames` raw audio frames from `audioStart` on.
struct Piece {
    const DecodedFile* file;
    uint64_t first, count;
    uint64_t audioStart, audioFrames;
};

// What a tool should write: the pieces' decoded frames encoded directly, each
// piece's audio handed over after its frames.
inline void write_reference(const std::string& path, const DecodedFile& shape,
                            ZOVAencodingParams params, const std::vector<Piece>& pieces) {
    ZOVAencoder enc;
    ASSERT_EQ(
        zova_encoder_create(&enc, shape.info.width, shape.info.height, shape.info.depth,
                            shape.info.framerate, params, shape.info.audioParams, path.c_str()),
        ZOVA_SUCCESS);
    for (const Piece& p : pieces) {
        for (uint64_t k = p.first; k < p.first + p.count; k++)
            ASSERT_EQ(zova_encoder_encode_frame(&enc, &p.file->frames[k]), ZOVA_SUCCESS);
        if (p.audioFrames > 0) {
            ASSERT_EQ(zova_encoder_accept_audio_frames(
                          &enc, p.file->audio.data() + p.audioStart * p.file->audio_frame_bytes(),
                          p.audioFrames),
                      ZOVA_SUCCESS);
        }
    }
    ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
}

// Equal filled voxels; the colour bits of empty voxels do not count (the
// single-frame file stores empty voxels as 0).
inline bool same_filled_voxels(const ZOVAframe& a, const ZOVAframe& b) {
    if (a.width != b.width || a.height != b.height || a.depth != b.depth)
        return false;
    for (uint64_t z = 0; z < 8ull * a.depth; z++)
        for (uint64_t y = 0; y < 8ull * a.height; y++)
            for (uint64_t x = 0; x < 8ull * a.width; x++) {
                uint32_t va, vb;
                zova_frame_get_voxel(&a, x, y, z, &va);
                zova_frame_get_voxel(&b, x, y, z, &vb);
                if ((va & ZOVA_VOXEL_ALPHA_MASK ? va : 0) != (vb & ZOVA_VOXEL_ALPHA_MASK ? vb : 0))
                    return false;
            }
    return true;
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A fresh empty directory under the test temp directory, ending without a slash.
inline std::string fresh_dir(const std::string& name) {
    const std::string dir = temp_path(name);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
    return dir;
}

}  // namespace zova_test
