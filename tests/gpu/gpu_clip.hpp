// Files for the GPU frame decoder tests: clips of arbitrary map sizes made
// with the encoder, files rebuilt from edited frame payloads, and the
// comparison of every frame decoded on the GPU with the CPU decoder's.
#pragma once

#include <gtest/gtest.h>
#include <zova/decoder.h>
#include <zova/encoder.h>
#include <zova/gpu.h>
#include <zova/range_coder.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "container/file_header.hpp"
#include "gpu/gpu_support.hpp"
#include "support/file_tables.hpp"
#include "support/scene.hpp"

namespace gpu_test {

using FrameBuilder = std::function<void(ZOVAframe*, int t)>;

// The audio parameters default to zeros, which encode_clip treats as a clip without audio.
struct ClipPlan {
    uint32_t w, h, d;  // bricks
    int frames;
    ZOVAencodingParams params;
    ZOVAaudioParams audio{};
};

inline ZOVAencodingParams params(uint32_t gop, uint32_t mv) {
    // Fields not set below stay zero.
    ZOVAencodingParams p{};
    p.gopSize = gop;
    p.motionVectors = mv;
    p.vqRangeCutoff = 0.05f;
    p.vqMaxCentroids = 255;
    return p;
}

// Encodes plan.frames frames made by `build` into a temporary file.
inline std::string encode_clip(const std::string& name, const ClipPlan& plan,
                               const FrameBuilder& build) {
    const std::string path = zova_test::temp_path(name);
    ZOVAencoder enc;
    EXPECT_EQ(zova_encoder_create(&enc, 8 * plan.w, 8 * plan.h, 8 * plan.d, 30.0f, plan.params,
                                  plan.audio, path.c_str()),
              ZOVA_SUCCESS);
    // A third of a second plus one sample frame, handed over with each video frame: 14701 at 44100
    // Hz, about ten times what a frame at 30 fps lasts. Without audio it is 0, so the buffer is
    // empty and the audio call is skipped.
    const uint64_t audioFrames = plan.audio.hasAudio ? plan.audio.sampleRate / 3 + 1 : 0;
    std::vector<uint8_t> pcm(audioFrames * plan.audio.numChannels * plan.audio.bytesPerSample);
    for (int t = 0; t < plan.frames; t++) {
        // A fresh frame for each step, sized in bricks, whereas the encoder was given voxels.
        zova_test::OwnedFrame f(plan.w, plan.h, plan.d);
        build(&f.f, t);
        EXPECT_EQ(zova_encoder_encode_frame(&enc, &f.f), ZOVA_SUCCESS);
        // A byte ramp that wraps at 256 and shifts with t, so consecutive video frames carry
        // different audio bytes.
        for (size_t i = 0; i < pcm.size(); i++)
            pcm[i] = static_cast<uint8_t>(i * 7 + t);
        if (audioFrames != 0) {
            EXPECT_EQ(zova_encoder_accept_audio_frames(&enc, pcm.data(), audioFrames),
                      ZOVA_SUCCESS);
        }
    }
    EXPECT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
    return path;
}

// One frame record of a file: its type, brick count and decoded payload.
struct Record {
    uint8_t type;
    uint32_t numBricks;
    std::vector<uint8_t> payload;
};

// The records of a file without audio, with their payloads range-decoded.
inline std::vector<Record> read_records(const std::vector<uint8_t>& file) {
    const ZOVAfileHeader header = zova::header_from_bytes(file.data());
    std::vector<Record> records;
    for (uint32_t k = 0; k < header.frameCount; k++) {
        // Copied out with memcpy because the table may not be aligned for 64-bit reads within the
        // byte vector.
        uint64_t entry;
        std::memcpy(&entry, file.data() + header.frameTableOffset + 8 * k, 8);
        // No record length is read; a record ends where the next one begins, and the last ends at
        // the frame table. This relies on the records lying back to back in table order, with no
        // audio between them and the table.
        uint64_t next = header.frameTableOffset;
        if (k + 1 < header.frameCount) {
            std::memcpy(&next, file.data() + header.frameTableOffset + 8 * (k + 1), 8);
            // The upper bits of a table entry hold the frame type and must be masked off before
            // the entry is used as an offset.
            next &= ZOVA_FRAME_OFFSET_MASK;
        }
        const uint64_t offset = entry & ZOVA_FRAME_OFFSET_MASK;
        Record r{static_cast<uint8_t>(entry >> ZOVA_FRAME_TYPE_SHIFT), 0, {}};
        std::memcpy(&r.numBricks, file.data() + offset, 4);
        ZOVAbufferWriter out;
        EXPECT_EQ(zova_buffer_writer_create(&out, 0), ZOVA_SUCCESS);
        // The first 4 bytes of a record are the uncoded brick count, so the range-coded data is 4
        // bytes shorter than the record.
        EXPECT_EQ(zova_rc_decode(next - offset - 4, file.data() + offset + 4, &out), ZOVA_SUCCESS);
        r.payload.assign(out.buf, out.buf + out.len);
        zova_buffer_writer_destroy(&out);
        records.push_back(std::move(r));
    }
    return records;
}

// A file with `header`'s fields and the given records (no audio).
inline std::vector<uint8_t> build_file(ZOVAfileHeader header, const std::vector<Record>& records) {
    // Reserves room for the header, so the first record's offset is ZOVA_FILE_HEADER_SIZE.
    std::vector<uint8_t> file(ZOVA_FILE_HEADER_SIZE);
    std::vector<uint64_t> table;
    for (const Record& r : records) {
        // Has to come before the record is appended, while file.size() is still the record's
        // offset. The shift binds tighter than the or, so the type lands above the offset bits.
        table.push_back(file.size() | uint64_t{r.type} << ZOVA_FRAME_TYPE_SHIFT);
        // Writes the count in the host's byte order, matching the memcpy in read_records.
        const uint8_t* count = reinterpret_cast<const uint8_t*>(&r.numBricks);
        file.insert(file.end(), count, count + 4);
        ZOVAbufferWriter out;
        EXPECT_EQ(zova_buffer_writer_create(&out, 0), ZOVA_SUCCESS);
        EXPECT_EQ(zova_rc_encode(r.payload.size(), r.payload.data(), &out), ZOVA_SUCCESS);
        file.insert(file.end(), out.buf, out.buf + out.len);
        zova_buffer_writer_destroy(&out);
    }
    zova_test::finish_file_without_audio(&file, header, table);
    return file;
}

// A CPU and a GPU decoder over one file.
struct Decoders {
    ZOVAdecoder cpu{};
    ZOVAgpuDecoder gpu{};
    bool ok = false;
    explicit Decoders(const std::vector<uint8_t>& file) {
        // The GPU decoder is created only if the CPU decoder was. `ok` is true when both exist;
        // check it before decoding.
        ok = zova_decoder_create_from_mem(&cpu, file.size(), file.data()) == ZOVA_SUCCESS &&
             zova_gpu_decoder_create(&gpu, &cpu) == ZOVA_SUCCESS;
    }
    ~Decoders() {
        // The GPU decoder was created from the CPU decoder, so it is destroyed first.
        zova_gpu_decoder_destroy(&gpu);
        zova_decoder_destroy(&cpu);
    }
};

// The map words and bricks of two frames, word for word.
inline ::testing::AssertionResult same_frame(const ZOVAframe& cpu, const ZOVAframe& gpu,
                                             uint32_t numBricks) {
    // The cell count comes from the CPU frame alone, so the GPU frame must have at least as many
    // cells, and both must hold numBricks bricks. Bricks are compared by slot: equal content
    // stored in another order counts as a difference.
    const uint64_t cells = uint64_t{cpu.width} * cpu.height * cpu.depth;
    for (uint64_t m = 0; m < cells; m++)
        if (cpu.map[m] != gpu.map[m])
            return ::testing::AssertionFailure()
                   << "map cell " << m << ": " << cpu.map[m] << " vs " << gpu.map[m];
    for (uint32_t b = 0; b < numBricks; b++)
        for (uint32_t v = 0; v < ZOVA_BRICK_LEN; v++)
            if (cpu.bricks[b].voxels[v] != gpu.bricks[b].voxels[v])
                return ::testing::AssertionFailure()
                       << "brick " << b << " voxel " << v << ": " << std::hex
                       << cpu.bricks[b].voxels[v] << " vs " << gpu.bricks[b].voxels[v];
    return ::testing::AssertionSuccess();
}

// Lets a test check what a clip exercised as well as that the frames matched.
struct Comparison {
    int frames = 0;
    uint32_t maxBricks = 0;
    int predictiveFrames = 0;
};

// Decodes every frame in order on both decoders and compares them.
inline Comparison compare_all(const std::vector<uint8_t>& file) {
    Comparison result;
    Decoders d(file);
    EXPECT_TRUE(d.ok);
    // Returns by hand because an ASSERT macro cannot be used in a function that returns a value.
    if (!d.ok)
        return result;
    ZOVAframe previous{};
    for (uint64_t k = 0; k < d.cpu.common.frameCount; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        // For k = 0 the index wraps to the largest 64-bit value and `previous` is all zeros, but
        // the decoder is then told there are 0 references.
        const ZOVAframeRef dep{k - 1, &previous};
        ZOVAframe cpu{};
        EXPECT_EQ(zova_decoder_decode_frame(&d.cpu, k, k > 0 ? 1 : 0, &dep, &cpu), ZOVA_SUCCESS);
        // Takes only the frame index, unlike the CPU call, which is handed the previous frame.
        EXPECT_EQ(zova_gpu_decoder_decode_frame(&d.gpu, k), ZOVA_SUCCESS);
        ZOVAframe gpu{};
        EXPECT_EQ(zova_gpu_decoder_read_frame(&d.gpu, &gpu), ZOVA_SUCCESS);
        const uint32_t bricks = zova_frame_get_num_bricks(&cpu);
        EXPECT_EQ(zova_frame_get_num_bricks(&gpu), bricks);
        EXPECT_TRUE(same_frame(cpu, gpu, bricks));
        result.frames++;
        result.maxBricks = std::max(result.maxBricks, bricks);
        // Adds 1 for any frame type other than 0.
        result.predictiveFrames += (d.cpu.common.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT) != 0;
        zova_frame_destroy(&gpu);
        // The old reference must live until the CPU decode above is done. The assignment then
        // hands the new frame's buffers to `previous`, which is why `cpu` is not destroyed here;
        // the last one is released after the loop.
        zova_frame_destroy(&previous);
        previous = cpu;
    }
    zova_frame_destroy(&previous);
    return result;
}

}  // namespace gpu_test
