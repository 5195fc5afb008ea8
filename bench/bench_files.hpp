// File reading and in-order decoding shared by the benchmarks.
#pragma once

#include <zova/decoder.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench_files {

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Decodes frames 0 .. frameCount - 1 in order, each against the one before
// it, as a player does. `decode(k, numDependencies, ref, out)` is the
// decoder's decode_frame; `each(k, frame)` sees every decoded frame.
template <typename Decode, typename Each>
bool decode_in_order(uint64_t frameCount, Decode decode, Each each) {
    ZOVAframe previous{};
    bool ok = true;
    for (uint64_t k = 0; k < frameCount && ok; k++) {
        ZOVAframe frame;
        const ZOVAframeRef ref{k - 1, &previous};
        ok = decode(k, k > 0 ? 1 : 0, &ref, &frame) == ZOVA_SUCCESS;
        if (ok) {
            zova_frame_destroy(&previous);
            previous = frame;
            each(k, previous);
        }
    }
    zova_frame_destroy(&previous);
    return ok;
}

// Every frame of a current-version file in memory; false on any failure.
inline bool decode_file(const std::vector<uint8_t>& file) {
    ZOVAdecoder dec;
    if (zova_decoder_create_from_mem(&dec, file.size(), file.data()) != ZOVA_SUCCESS)
        return false;
    const bool ok = decode_in_order(
        dec.common.frameCount,
        [&](uint64_t k, uint64_t n, const ZOVAframeRef* ref, ZOVAframe* out) {
            return zova_decoder_decode_frame(&dec, k, n, ref, out);
        },
        [](uint64_t, const ZOVAframe&) {});
    zova_decoder_destroy(&dec);
    return ok;
}

}  // namespace bench_files
