// File reading and in-order decoding shared by the benchmarks.
#pragma once

#include <zova/reader.h>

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

// Reads every frame of a file of either version held in memory, in order,
// through the reader as a player does; `each(k, frame)` sees every frame.
// False when the file does not open or a frame does not decode.
template <typename Each>
bool read_in_order(const std::vector<uint8_t>& file, Each each) {
    ZOVAreader* reader = nullptr;
    if (zova_reader_open_memory(file.data(), file.size(), &reader) != ZOVA_SUCCESS)
        return false;
    ZOVAreaderInfo info;
    zova_reader_get_info(reader, &info);
    bool ok = true;
    for (uint64_t k = 0; k < info.frameCount && ok; k++) {
        const ZOVAframe* frame = nullptr;
        ok = zova_reader_decode_frame(reader, k, &frame) == ZOVA_SUCCESS;
        if (ok)
            each(k, *frame);
    }
    zova_reader_close(reader);
    return ok;
}

inline bool decode_file(const std::vector<uint8_t>& file) {
    return read_in_order(file, [](uint64_t, const ZOVAframe&) {});
}

}  // namespace bench_files
