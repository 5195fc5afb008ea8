// GPU range decoding against the CPU decoder: bit-exact on valid streams,
// the same refusals on damaged headers and tables, and a reported failure
// (never a hang) on damaged groups.
#include <gtest/gtest.h>
#include <zova/range_coder.h>

#include <cstring>
#include <random>

#include "entropy/range_coder_support.hpp"
#include "gpu/gpu_support.hpp"
#include "support/log_capture.hpp"

namespace {

using gpu_test::Bytes;
using zova_test::error_line;
using zova_test::output_of;

// Owns the decoder's GPU buffers for one test. A test keeps a single instance across its streams,
// so later decodes run on buffers that earlier ones have used. The constructor uses EXPECT because
// gtest's ASSERT macros return and cannot stand in a constructor.
struct Instance {
    ZOVAgpuRcDecodeInstance rc{};
    Instance() { EXPECT_EQ(zova_gpu_rc_decode_instance_create(&rc), ZOVA_SUCCESS); }
    ~Instance() { zova_gpu_rc_decode_instance_destroy(&rc); }
};

// Two verdicts: status comes from the call that records the work, statusWord from the shader after
// it ran. The payload and statusWord are filled in only when status is ZOVA_SUCCESS.
struct GpuResult {
    ZOVAerror status = ZOVA_SUCCESS;
    uint64_t decodedSize = 0;
    Bytes payload;  // decodedSize bytes
    uint32_t statusWord = 0;
};

// Records, submits and reads back one decode. The output buffer holds decodedSize bytes followed
// by the 4-byte status word, so one read fetches both and the tail is split off.
GpuResult gpu_decode(Instance& instance, const Bytes& stream) {
    GpuResult result;
    WGPUCommandEncoder encoder = gpu_test::new_encoder();
    result.status = zova_gpu_rc_decode(encoder, stream.size(), stream.data(), &instance.rc,
                                       &result.decodedSize);
    // Submitted before the status is looked at, so the encoder is used up for a refused stream
    // too.
    EXPECT_EQ(zova::gpu::submit(encoder), ZOVA_SUCCESS);
    if (result.status != ZOVA_SUCCESS)
        return result;
    const Bytes all = gpu_test::read_buffer(instance.rc.outputBuffer, 0, result.decodedSize + 4);
    result.payload.assign(all.begin(), all.end() - 4);
    std::memcpy(&result.statusWord, all.data() + result.decodedSize, 4);
    return result;
}

// The CPU decoder's verdict and payload.
ZOVAerror cpu_decode(const Bytes& stream, Bytes* out) {
    rc_test::Writer writer;
    // The writer's bytes are handed out even on failure; callers compare them only after a
    // success.
    const ZOVAerror status = zova_rc_decode(stream.size(), stream.data(), &writer.w);
    *out = writer.bytes();
    return status;
}

// Overwrites eight bytes in place, lowest byte first: 2048 is stored as 00 08 and six zeros. The
// stream must already reach at + 8.
void put_u64(Bytes& stream, uint64_t at, uint64_t value) {
    for (int i = 0; i < 8; i++)
        stream[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Where the group table starts. Each entry takes 16 bytes: the group's position in the first
// eight, its decoded length in the next eight.
constexpr uint64_t kTable = 518;

TEST(GpuRcDecode, MatchesCpuDecoderBitForBit) {
    ZOVA_REQUIRE_GPU();
    Instance instance;
    struct Case {
        const char* name;
        Bytes payload;
    } const cases[] = {
        {"one byte", rc_test::uniform(1, 1)},
        {"2048 + 5 bytes", rc_test::skewed(2053, 0.6, 2)},
        {"33 groups", rc_test::skewed(33 * 2048, 0.8, 3)},
        {"uniform 100000", rc_test::uniform(100000, 4)},
        {"one value 70000", Bytes(70000, 7)},
        {"skewed 300000", rc_test::skewed(300000, 0.3, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = rc_test::encode(c.payload);
        const GpuResult gpu = gpu_decode(instance, stream);
        ASSERT_EQ(gpu.status, ZOVA_SUCCESS);
        // Rounded up to whole words: 2053 bytes give 2056, and a single byte gives 4.
        EXPECT_EQ(gpu.decodedSize, (c.payload.size() + 3) & ~size_t{3});
        EXPECT_EQ(gpu.statusWord, ZOVA_GPU_RC_STATUS_OK);
        Bytes expected = c.payload;
        expected.resize(gpu.decodedSize, 0);  // the last word is padded with zeros
        EXPECT_TRUE(gpu.payload == expected);
    }
}

TEST(GpuRcDecode, RefusesShortStreamsAndBadTablesLikeTheParts) {
    ZOVA_REQUIRE_GPU();
    Instance instance;
    uint64_t decoded = 0;
    // 513 bytes are one short of the frequency check. 514 bytes pass it and fail at the next read,
    // with a different error code.
    const Bytes short513(513, 0);
    std::string log = output_of([&] {
        WGPUCommandEncoder encoder = gpu_test::new_encoder();
        EXPECT_EQ(
            zova_gpu_rc_decode(encoder, short513.size(), short513.data(), &instance.rc, &decoded),
            ZOVA_ERROR_INVALID_INPUT);
        zova::gpu::api().wgpuCommandEncoderRelease(encoder);
    });
    EXPECT_EQ(log, error_line("in buffer not large enough to hold frequency data"));
    const Bytes short514(514, 0);
    // Shared by the remaining refusals and released at the end without being submitted.
    WGPUCommandEncoder encoder = gpu_test::new_encoder();
    EXPECT_EQ(zova_gpu_rc_decode(encoder, short514.size(), short514.data(), &instance.rc, &decoded),
              ZOVA_ERROR_FILE_READ);

    // Decoded lengths 5 then 2048: the second group would start mid-word.
    Bytes stream = rc_test::encode(rc_test::skewed(2053, 0.6, 9));
    // The encoder wrote 2048 and 5; swapping them keeps the total and breaks only the alignment.
    put_u64(stream, kTable + 8, 5);
    put_u64(stream, kTable + 16 + 8, 2048);
    log = output_of([&] {
        EXPECT_EQ(zova_gpu_rc_decode(encoder, stream.size(), stream.data(), &instance.rc, &decoded),
                  ZOVA_ERROR_INVALID_INPUT);
    });
    EXPECT_EQ(log, error_line("decoded positions must be aligned to 4 bytes"));
    // The size is set although the call refuses: 5 + 2048 = 2053, rounded up to 2056.
    EXPECT_EQ(decoded, 2056u);

    // A last group that starts at the stream's end.
    stream = rc_test::encode(rc_test::skewed(4000, 0.6, 10));
    // 4000 bytes make two groups, so the entry at kTable + 16 is the last one.
    put_u64(stream, kTable + 16, stream.size());
    log = output_of([&] {
        EXPECT_EQ(zova_gpu_rc_decode(encoder, stream.size(), stream.data(), &instance.rc, &decoded),
                  ZOVA_ERROR_INVALID_INPUT);
    });
    EXPECT_EQ(log, error_line("invalid group start/end position"));
    zova::gpu::api().wgpuCommandEncoderRelease(encoder);
}

// With no groups the status word sits at offset 0 of the output and must still read OK, although
// there is nothing to decode.
TEST(GpuRcDecode, EmptyStreamDecodesToNothing) {
    ZOVA_REQUIRE_GPU();
    Instance instance;
    rc_test::Writer out;
    ASSERT_EQ(zova_rc_encode_multi(0, nullptr, nullptr, &out.w), ZOVA_SUCCESS);
    const GpuResult gpu = gpu_decode(instance, out.bytes());
    ASSERT_EQ(gpu.status, ZOVA_SUCCESS);
    EXPECT_EQ(gpu.decodedSize, 0u);
    EXPECT_EQ(gpu.statusWord, ZOVA_GPU_RC_STATUS_OK);
}

TEST(GpuRcDecode, BuffersGrowByDoublingAndAreReused) {
    ZOVA_REQUIRE_GPU();
    Instance instance;
    const Bytes large = rc_test::encode(rc_test::skewed(20000, 0.7, 11));
    ASSERT_EQ(gpu_decode(instance, large).status, ZOVA_SUCCESS);
    const WGPUBuffer output = instance.rc.outputBuffer;
    const WGPUBuffer input = instance.rc.inputBuffer;
    EXPECT_EQ(zova::gpu::api().wgpuBufferGetSize(output), 32768u);  // 2048 doubled to hold 20004
    const Bytes small = rc_test::encode(rc_test::skewed(3000, 0.7, 12));
    const GpuResult gpu = gpu_decode(instance, small);
    ASSERT_EQ(gpu.status, ZOVA_SUCCESS);
    // The same handles show that a smaller stream allocates nothing. The payload check then shows
    // that what the larger stream left behind does not leak into the result.
    EXPECT_EQ(instance.rc.outputBuffer, output);
    EXPECT_EQ(instance.rc.inputBuffer, input);
    EXPECT_TRUE(Bytes(gpu.payload.begin(), gpu.payload.begin() + 3000) ==
                rc_test::skewed(3000, 0.7, 12));
}

// Damaged coded bytes and frequencies: whatever the CPU decoder refuses, the
// GPU reports in its status word, and what the CPU accepts decodes the same.
TEST(GpuRcDecode, DamagedGroupsAreReportedNotHung) {
    ZOVA_REQUIRE_GPU();
    Instance instance;
    const Bytes payload = rc_test::skewed(9000, 0.7, 13);
    const Bytes clean = rc_test::encode(payload);
    // A fixed seed makes a failing trial number reproducible.
    std::mt19937 rng(14);
    int refused = 0;
    for (int trial = 0; trial < 40; trial++) {
        Bytes stream = clean;
        if (trial % 4 == 0) {
            // Zero the frequency of a byte value that occurs.
            const uint8_t value = payload[rng() % payload.size()];
            // Frequencies are two bytes per byte value from the start of the stream, so value 7
            // has bytes 14 and 15.
            stream[2 * value] = 0;
            stream[2 * value + 1] = 0;
        } else {
            // 9000 bytes make five groups, so the coded data starts behind five table entries, at
            // 518 + 80 = 598. The table itself stays intact, and with it the decoded size.
            const uint64_t data = kTable + 16 * 5;
            // The XOR value is 1 to 255, never 0, so each hit changes the byte it lands on.
            for (int k = 0; k < 3; k++)
                stream[data + rng() % (stream.size() - data)] ^=
                    static_cast<uint8_t>(1 + rng() % 255);
        }
        Bytes cpu;
        ZOVAerror cpuStatus = ZOVA_SUCCESS;
        output_of([&] { cpuStatus = cpu_decode(stream, &cpu); });
        GpuResult gpu;
        output_of([&] { gpu = gpu_decode(instance, stream); });
        SCOPED_TRACE(trial);
        if (cpuStatus != ZOVA_SUCCESS) {
            refused++;
            // Either place may report the damage: the recording call for what it checks itself,
            // the status word for what shows only while decoding.
            EXPECT_TRUE(gpu.status != ZOVA_SUCCESS || gpu.statusWord != ZOVA_GPU_RC_STATUS_OK);
        } else {
            ASSERT_EQ(gpu.status, ZOVA_SUCCESS);
            EXPECT_EQ(gpu.statusWord, ZOVA_GPU_RC_STATUS_OK);
            cpu.resize(gpu.payload.size(), 0);
            EXPECT_TRUE(gpu.payload == cpu);
        }
    }
    // Guards the test itself: if the damage were mostly harmless, the refusal branch would hardly
    // be exercised. More than half of the 40 trials must be refused.
    EXPECT_GT(refused, 20);
}

}  // namespace
