// Version 1.0 files from memory: any byte string as a whole file, read in
// order through the reader, then the audio. After each decoded frame, every
// occupied cell's version 1.1 encoding (what the upgrade copies) must lie
// inside its group's decoded bytes and decode with the current brick decoders
// to the same brick.
#include <zova/codec.h>
#include <zova/decoder.h>

#include <cstring>

#include "container/reader.hpp"
#include "fuzz_support.hpp"

namespace {

bool inside_group(const ZOVAdecoderLegacy& d, const uint8_t* p, uint64_t len) {
    for (uint32_t g = 0; g < d.numGroupWriters; g++) {
        const ZOVAbufferWriter& w = d.groupWriters[g];
        if (p >= w.buf && p <= w.buf + w.len && len <= static_cast<uint64_t>(w.buf + w.len - p))
            return true;
    }
    return false;
}

// Version 1.0 numbers the bricks with x outermost: the map names each of the
// first numBricks slots exactly once, slot j at brick j's position.
void check_legacy_map(const ZOVAdecoderLegacy& d, const ZOVAframe& frame) {
    FUZZ_CHECK(frame.bricksCap >= d.lastNumBricks && frame.bricksCap >= 1);
    for (uint32_t j = 0; j < d.lastNumBricks; j++) {
        const uint32_t* p = &d.brickPositions[3 * uint64_t{j}];
        FUZZ_CHECK(p[0] < frame.width && p[1] < frame.height && p[2] < frame.depth);
        FUZZ_CHECK(frame.map[p[0] + frame.width * (p[1] + frame.height * p[2])] == j);
        FUZZ_CHECK(j == 0 || p[0] > p[-3] ||
                   (p[0] == p[-3] && (p[1] > p[-2] || (p[1] == p[-2] && p[2] > p[-1]))));
    }
}

void check_upgrade_data(const ZOVAdecoderLegacy& d, const ZOVAframe& frame,
                        const ZOVAframe* previous) {
    uint32_t bricks = 0;
    for (uint32_t bz = 0; bz < frame.depth; bz++)
        for (uint32_t by = 0; by < frame.height; by++)
            for (uint32_t bx = 0; bx < frame.width; bx++) {
                const uint32_t cell = bx + frame.width * (by + frame.height * bz);
                const bool set = d.encodedMap[cell / 32] >> (cell % 32) & 1u;
                FUZZ_CHECK(set == (frame.map[cell] != ZOVA_BRICK_IDX_EMPTY));
                if (!set)
                    continue;
                bricks++;
                const uint16_t handle = d.brickHandlesByCell[cell];
                const uint64_t len = handle & ZOVA_BRICK_HANDLE_LENGTH_MASK;
                FUZZ_CHECK(inside_group(d, d.brickDataByCell[cell], len));
                ZOVAbufferReader in;
                zova_buffer_reader_create(&in, d.brickDataByCell[cell], len);
                ZOVAbrick again;
                const ZOVAerror status =
                    handle & ZOVA_BRICK_HANDLE_INTRA
                        ? zova_brick_decode_intra(&in, &again)
                        : zova_brick_decode_predictive(&in, &again, bx, by, bz, previous);
                FUZZ_CHECK(status == ZOVA_SUCCESS && in.readPos == len);
                FUZZ_CHECK(std::memcmp(&again, &frame.bricks[frame.map[cell]], sizeof(again)) == 0);
            }
    FUZZ_CHECK(bricks == d.lastNumBricks);
}

void decode_frames(zova::Reader& reader) {
    zova::SharedFrame previous;
    for (uint64_t k = 0; k < reader.info().frameCount; k++) {
        zova::SharedFrame frame;
        const ZOVAerror status = reader.decode(k, &frame);
        const ZOVAdecoderLegacy& d = *reader.legacy();
        if (status == ZOVA_SUCCESS) {
            check_legacy_map(d, *frame);
            check_upgrade_data(
                d, *frame,
                d.lastFrameType == ZOVA_FRAME_TYPE_PREDICTIVE ? previous.get() : nullptr);
        } else {
            FUZZ_CHECK(frame == nullptr && d.numGroupWriters == 0);
        }
        previous = frame;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zova::Reader reader;
    if (reader.open_memory(data, size) != ZOVA_SUCCESS || !reader.is_legacy())
        return 0;
    decode_frames(reader);
    ZOVAaudio audio;
    if (reader.decode_audio(&audio, 0, reader.info().audioFrames, ZOVA_AUDIO_FORMAT_FLOAT_PLANAR) ==
        ZOVA_SUCCESS)
        reader.free_audio(&audio);
    return 0;
}
