// The benchmark scene's 60 frames, generated once, and the scene encoded
// into a file: the input of the video and file-tool benchmarks.
#pragma once

#include <zova/encoder.h>

#include <string>
#include <vector>

#include "video_scene.hpp"

namespace bench_scene {

inline const std::vector<ZOVAframe>& frames() {
    static const std::vector<ZOVAframe> all = [] {
        std::vector<ZOVAframe> f(kFrames);
        for (int t = 0; t < kFrames; t++)
            make_frame(&f[t], t);
        return f;
    }();
    return all;
}

inline ZOVAencodingParams params(uint32_t mv) {
    ZOVAencodingParams p{};
    p.gopSize = 30;
    p.motionVectors = mv;
    p.vqRangeCutoff = 0.05f;
    p.vqMaxCentroids = 255;
    return p;
}

// Encodes the scene at 30 frames per second into `path`.
inline bool encode_file(uint32_t mv, const std::string& path) {
    ZOVAencoder enc;
    if (zova_encoder_create(&enc, kVoxels, kVoxels, kVoxels, 30.0f, params(mv), ZOVAaudioParams{},
                            path.c_str()) != ZOVA_SUCCESS)
        return false;
    for (const ZOVAframe& f : frames())
        if (zova_encoder_encode_frame(&enc, &f) != ZOVA_SUCCESS) {
            zova_encoder_abort(&enc);
            return false;
        }
    return zova_encoder_finish(&enc) == ZOVA_SUCCESS;
}

}  // namespace bench_scene
