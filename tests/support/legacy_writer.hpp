// A writer of version 1.0 files, for tests, fuzz seeds and benchmarks only:
// the library reads that version but has no encoder for it. Each step is the
// inverse of a step of the version 1.0 decoder: the 40-bit range coder, the
// type byte and signed motion vector of a brick, the x-outermost brick order,
// the balanced brick groups and the 104-byte header. Whole files are made by
// converting a current file, brick for brick, so that both versions hold the
// same content and the legacy decode can be checked against the current one.
#pragma once

#include <zova/decoder.h>
#include <zova/format.h>
#include <zova/range_coder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "container/file_header.hpp"

namespace zova_legacy {

using Bytes = std::vector<uint8_t>;

template <class T>
void append(Bytes& out, const T& value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// ---- range coder ----------------------------------------------------------

// Frequencies of a stream: byte counts scaled so that the total stays below
// 2^24, every occurring byte at 1 or more, the end symbol at 1.
inline std::vector<uint32_t> count_frequencies(const uint8_t* data, uint64_t n) {
    std::vector<uint64_t> counts(257, 0);
    for (uint64_t i = 0; i < n; i++)
        counts[data[i]]++;
    const uint64_t d = n / (ZOVA_RC_LEGACY_MAX_SYMBOLS - 258) + 1;
    std::vector<uint32_t> freq(257);
    for (int s = 0; s < 256; s++)
        freq[s] = static_cast<uint32_t>(counts[s] == 0 ? 0 : std::max<uint64_t>(counts[s] / d, 1));
    freq[256] = 1;
    return freq;
}

// Codes `n` bytes as one version 1.0 stream with the given frequencies (each
// input byte must have a non-zero frequency): 257 u32 frequencies, the u64
// coded length, the coded bytes.
inline Bytes rc_encode_with(const uint8_t* data, uint64_t n, const std::vector<uint32_t>& freq) {
    constexpr uint64_t kFull = (uint64_t{1} << 40) - 1, kLow32 = 0xFFFFFFFFu;
    std::vector<uint64_t> cum(258, 0);
    for (int s = 0; s < 257; s++)
        cum[s + 1] = cum[s] + freq[s];
    const uint64_t total = cum[257];
    Bytes coded;
    uint64_t low = 0, range = kFull;
    auto code = [&](uint32_t s) {
        low += range * cum[s] / total;
        range = range * freq[s] / total;
        while (range < 0xFFFFFF) {
            coded.push_back(static_cast<uint8_t>(low >> 32));
            const bool carry = range + (low & kLow32) > kLow32;
            low = (low & kLow32) << 8;
            range = carry ? kFull - low : range << 8;
        }
    };
    for (uint64_t i = 0; i < n; i++)
        code(data[i]);
    code(256);
    for (int shift = 32; shift >= 0; shift -= 8)
        coded.push_back(static_cast<uint8_t>(low >> shift));
    Bytes out;
    for (uint32_t f : freq)
        append(out, f);
    append(out, static_cast<uint64_t>(coded.size()));
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

inline Bytes rc_encode(const uint8_t* data, uint64_t n) {
    return rc_encode_with(data, n, count_frequencies(data, n));
}

inline Bytes rc_encode(const Bytes& data) {
    return rc_encode(data.data(), data.size());
}

// ---- bricks and records ---------------------------------------------------

// A version 1.0 brick from a current encoding and its handle: the type byte,
// and for a predictive brick the vector bytes as signed offsets.
inline Bytes legacy_brick(uint16_t handle, const uint8_t* encoding) {
    const bool intra = handle & ZOVA_BRICK_HANDLE_INTRA;
    const uint32_t length = handle & ZOVA_BRICK_HANDLE_LENGTH_MASK;
    Bytes out(1 + length);
    out[0] = intra ? ZOVA_LEGACY_BRICK_INTRA : ZOVA_LEGACY_BRICK_PREDICTIVE;
    std::memcpy(out.data() + 1, encoding, length);
    if (!intra)
        for (int i = 1; i <= 3; i++)
            out[i] ^= 0x80;
    return out;
}

struct LegacyBrick {
    Bytes bytes;  // type byte first
    uint64_t voxels = 0;
};

// First brick and brick count of each group: at most B bricks per group
// (B = maxBricksPerGroup, or all bricks when it is 0), dealt out evenly.
inline std::vector<std::pair<uint32_t, uint32_t>> group_split(uint32_t numBricks,
                                                              uint32_t maxBricksPerGroup) {
    const uint32_t b = maxBricksPerGroup != 0 ? maxBricksPerGroup : std::max(numBricks, 1u);
    const uint32_t groups = (numBricks + b - 1) / b;
    std::vector<std::pair<uint32_t, uint32_t>> split;
    for (uint32_t g = 0; g < groups; g++) {
        const uint32_t base = numBricks / groups, rest = numBricks % groups;
        split.push_back({std::min(g, rest) + base * g, base + (g < rest ? 1 : 0)});
    }
    return split;
}

// A frame record: brick count, voxel count, the plain bitmap, the group table
// and the range-coded groups. `bricks` are in version 1.0 order.
inline Bytes frame_record(const std::vector<uint32_t>& bitmap,
                          const std::vector<LegacyBrick>& bricks, uint32_t maxBricksPerGroup) {
    const auto split = group_split(static_cast<uint32_t>(bricks.size()), maxBricksPerGroup);
    Bytes area, table;
    uint64_t numVoxels = 0;
    for (const auto& [first, count] : split) {
        Bytes group;
        uint64_t voxels = 0;
        for (uint32_t k = first; k < first + count; k++) {
            group.insert(group.end(), bricks[k].bytes.begin(), bricks[k].bytes.end());
            voxels += bricks[k].voxels;
        }
        append(table, static_cast<uint64_t>(area.size()));
        append(table, voxels);
        const Bytes stream = rc_encode(group);
        area.insert(area.end(), stream.begin(), stream.end());
        numVoxels += voxels;
    }
    Bytes out;
    append(out, static_cast<uint32_t>(bricks.size()));
    append(out, numVoxels);
    for (uint32_t w : bitmap)
        append(out, w);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

// ---- files ----------------------------------------------------------------

// One piece of the body: a frame record (with its frame type) or an audio chunk.
struct BodyItem {
    bool isFrame;
    uint64_t type;
    Bytes bytes;
};

// A whole file: the header's tables and offsets are filled in here.
inline Bytes assemble(ZOVAfileHeaderLegacy header, const std::vector<BodyItem>& body) {
    Bytes out(ZOVA_FILE_HEADER_SIZE_LEGACY, 0);
    std::vector<uint64_t> frames, chunks;
    for (const BodyItem& item : body) {
        if (item.isFrame)
            frames.push_back(out.size() | item.type << ZOVA_FRAME_TYPE_SHIFT);
        else
            chunks.push_back(out.size());
        out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    }
    header.frameTableOffset = out.size();
    for (uint64_t e : frames)
        append(out, e);
    header.audioChunkTableOffset = out.size();
    for (uint64_t e : chunks)
        append(out, e);
    header.frameCount = static_cast<uint32_t>(frames.size());
    header.audioChunkCount = chunks.size();
    std::memcpy(out.data(), &header, sizeof(header));
    return out;
}

inline ZOVAfileHeaderLegacy legacy_header(const ZOVAfileHeader& h, uint32_t maxBricksPerGroup) {
    ZOVAfileHeaderLegacy l{};
    l.magic = h.magic;
    l.version = ZOVA_VERSION_LEGACY;
    l.width = h.width;
    l.height = h.height;
    l.depth = h.depth;
    l.framerate = h.framerate;
    l.frameCount = h.frameCount;
    l.duration = h.duration;
    l.audioParams = h.audioParams;
    l.audioChunkCount = h.audioChunkCount;
    l.lastAudioChunkFrames = h.lastAudioChunkFrames;
    l.encodingParams.gopSize = h.encodingParams.gopSize;
    l.encodingParams.maxBricksPerGroup = maxBricksPerGroup;
    l.encodingParams.motionVectors = h.encodingParams.motionVectors;
    l.encodingParams.vqRangeCutoff = h.encodingParams.vqRangeCutoff;
    l.encodingParams.vqMaxCentroids = h.encodingParams.vqMaxCentroids;
    return l;
}

inline uint64_t u64_at(const Bytes& b, uint64_t offset) {
    uint64_t v = 0;
    if (offset + 8 <= b.size())
        std::memcpy(&v, b.data() + offset, 8);
    return v;
}

// The version 1.0 record of frame k of a current file, whose decoded frame
// (for the voxel counts) is `frame`. Returns false when the file is damaged.
inline bool convert_record(const Bytes& file, uint64_t offset, const ZOVAframe& frame,
                           uint32_t maxBricksPerGroup, Bytes* record) {
    uint32_t numBricks = 0;
    std::memcpy(&numBricks, file.data() + offset, 4);
    ZOVAbufferWriter payload;
    zova_buffer_writer_create(&payload, 0);
    const bool ok = zova_rc_decode(file.size() - offset - 4, file.data() + offset + 4, &payload) ==
                    ZOVA_SUCCESS;
    const uint64_t cells = uint64_t{frame.width} * frame.height * frame.depth;
    const uint64_t words = (cells + 31) / 32;
    std::vector<uint32_t> bitmap(words);
    if (ok)
        std::memcpy(bitmap.data(), payload.buf, 4 * words);
    // Current order: cell index increasing. Each cell's handle and encoding.
    std::map<uint64_t, std::pair<uint16_t, const uint8_t*>> byCell;
    const uint8_t* handles = payload.buf + 4 * words;
    const uint8_t* data = handles + 2 * uint64_t{numBricks};
    uint32_t j = 0;
    for (uint64_t cell = 0; ok && cell < cells; cell++) {
        if (!(bitmap[cell / 32] >> (cell % 32) & 1u))
            continue;
        uint16_t h;
        std::memcpy(&h, handles + 2 * uint64_t{j}, 2);
        byCell[cell] = {h, data};
        data += h & ZOVA_BRICK_HANDLE_LENGTH_MASK;
        j++;
    }
    std::vector<LegacyBrick> bricks;
    for (uint32_t bx = 0; ok && bx < frame.width; bx++)
        for (uint32_t by = 0; by < frame.height; by++)
            for (uint32_t bz = 0; bz < frame.depth; bz++) {
                const uint64_t cell =
                    bx + uint64_t{frame.width} * (by + uint64_t{frame.height} * bz);
                const auto it = byCell.find(cell);
                if (it == byCell.end())
                    continue;
                LegacyBrick b;
                b.bytes = legacy_brick(it->second.first, it->second.second);
                b.voxels = zova_brick_get_num_voxels(zova_frame_get_brick(&frame, bx, by, bz));
                bricks.push_back(std::move(b));
            }
    if (ok)
        *record = frame_record(bitmap, bricks, maxBricksPerGroup);
    zova_buffer_writer_destroy(&payload);
    return ok && j == numBricks;
}

// The same video as a version 1.0 file: every brick keeps its encoding,
// frame records and audio chunks keep their order in the body. Empty on a
// damaged input.
inline Bytes downgrade(const Bytes& file, uint32_t maxBricksPerGroup) {
    if (file.size() < ZOVA_FILE_HEADER_SIZE)
        return {};
    const ZOVAfileHeader h = zova::header_from_bytes(file.data());
    ZOVAdecoder decoder;
    if (zova_decoder_create_from_mem(&decoder, file.size(), file.data()) != ZOVA_SUCCESS)
        return {};
    // Body pieces by offset: frame k as (offset, k), audio chunk c as (offset, -1 - c).
    std::vector<std::pair<uint64_t, int64_t>> pieces;
    for (uint64_t k = 0; k < h.frameCount; k++)
        pieces.push_back({decoder.common.frameTable[k] & ZOVA_FRAME_OFFSET_MASK, int64_t(k)});
    for (uint64_t c = 0; c < h.audioChunkCount; c++)
        pieces.push_back({decoder.common.audioChunkTable[c], -1 - int64_t(c)});
    std::sort(pieces.begin(), pieces.end());

    const uint64_t frameBytes = uint64_t{h.audioParams.numChannels} * h.audioParams.bytesPerSample;
    std::vector<BodyItem> body;
    ZOVAframe previous{};
    bool ok = true;
    for (const auto& [offset, id] : pieces) {
        if (id < 0) {
            const uint64_t c = static_cast<uint64_t>(-1 - id);
            const uint64_t frames =
                c + 1 == h.audioChunkCount ? h.lastAudioChunkFrames : h.audioParams.sampleRate;
            const uint64_t n = frames * frameBytes;
            ok = ok && offset + n <= file.size();
            if (ok)
                body.push_back({false, 0, Bytes(file.begin() + offset, file.begin() + offset + n)});
            continue;
        }
        const uint64_t k = static_cast<uint64_t>(id);
        ZOVAframe frame;
        const ZOVAframeRef ref{k - 1, &previous};
        ok = ok &&
             zova_decoder_decode_frame(&decoder, k, k > 0 ? 1 : 0, &ref, &frame) == ZOVA_SUCCESS;
        if (!ok)
            break;
        BodyItem item{true, decoder.common.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT, {}};
        ok = convert_record(file, offset, frame, maxBricksPerGroup, &item.bytes);
        body.push_back(std::move(item));
        zova_frame_destroy(&previous);
        previous = frame;
    }
    zova_frame_destroy(&previous);
    zova_decoder_destroy(&decoder);
    if (!ok)
        return {};
    return assemble(legacy_header(h, maxBricksPerGroup), body);
}

}  // namespace zova_legacy
