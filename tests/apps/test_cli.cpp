/*
 * These tests start the built command-line tool as a separate process and judge it by exit code,
 * standard output and standard error. Most first write a small clip through the library, run one
 * or more commands on it and look for exact pieces of the printed text, so a change in the tool's
 * wording or column spacing breaks them. Damaged inputs are made by editing offsets in the frame
 * table of a good file. Exit code 2 stands for a wrong command line and 1 for a valid command that
 * failed. Where results must agree between versions or thread counts, the outputs are compared
 * with each other instead of with stored values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "apps/cli_run.hpp"

// Asking for help succeeds and prints the usage on standard output; a wrong command line prints it
// on standard error with exit code 2.
TEST(Cli, HelpAndUsage) {
    const CliRun help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "usage: zova")) << help.out;
    // In turn: no command, an unknown command, a missing file, an option decode refuses, and one
    // operand too many.
    for (const char* bad : {"", "frobnicate x", "info", "decode --fast x.zova", "decode a b"}) {
        const CliRun r = run(bad);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(contains(r.err, "usage: zova")) << bad;
    }
}

TEST(Cli, InfoAndDecodeCheck) {
    const EncodedClip clip("cli.zova", 2, 5, params(3), audio(2, 10, 2), 4);
    const CliRun info = run("info " + clip.path);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "dimensions:  16 x 16 x 16 voxels (2 x 2 x 2 bricks)"))
        << info.out;
    EXPECT_TRUE(contains(info.out, "frames:      5 (2 I, 3 P)")) << info.out;
    EXPECT_TRUE(contains(info.out, "pattern:     IPPIP")) << info.out;
    // Four audio frames go with each of the 5 video frames, which makes 20.
    EXPECT_TRUE(contains(info.out, "audio:       2 channels, 10 Hz, 2 bytes per sample, 20 frames"))
        << info.out;
    EXPECT_TRUE(contains(info.out, "motion vectors fast")) << info.out;
    EXPECT_TRUE(contains(info.out, "bits/voxel:")) << info.out;

    const CliRun decode = run("decode " + clip.path + " --check");
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_TRUE(contains(decode.out, "decoded:     5 frames")) << decode.out;
    EXPECT_TRUE(contains(decode.out, "check:       ok")) << decode.out;
}

// Empty frames at the start, in the middle and at the end, and a video of
// nothing but empty frames, are described and checked like any other.
TEST(Cli, VideosWithEmptyFrames) {
    // E stands for a frame left empty and a dot for one with a drawn scene.
    for (const std::string pattern : {"E.E.E", "EEE"}) {
        const std::string path = temp_path("cli_empty.zova");
        ZOVAencoder enc;
        ASSERT_EQ(
            zova_encoder_create(&enc, 16, 16, 16, 30.0f, params(2), audio(1, 10, 2), path.c_str()),
            ZOVA_SUCCESS);
        for (size_t t = 0; t < pattern.size(); t++) {
            // Two bricks of 8 voxels per axis match the 16 voxels given to the encoder.
            OwnedFrame f(2, 2, 2);
            if (pattern[t] != 'E')
                fill_scene(&f.f, 2, static_cast<int>(t));
            ASSERT_EQ(zova_encoder_encode_frame(&enc, &f.f), ZOVA_SUCCESS);
            // One channel of 2-byte samples makes 2 bytes per audio frame, so 6 bytes are 3
            // frames.
            const uint8_t pcm[6] = {1, 2, 3, 4, 5, 6};
            ASSERT_EQ(zova_encoder_accept_audio_frames(&enc, pcm, 3), ZOVA_SUCCESS);
        }
        ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);

        const CliRun info = run("info " + path);
        EXPECT_EQ(info.exitCode, 0) << info.err;
        // Empty frames take their normal place in the groups of 2, so the pattern depends only on
        // the frame count.
        EXPECT_TRUE(
            contains(info.out, pattern.size() == 5 ? "pattern:     IPIPI" : "pattern:     IPI"))
            << info.out;
        // With no occupied voxel in the whole video the rate must still print as a plain zero.
        if (pattern == "EEE") {
            EXPECT_TRUE(contains(info.out, "bits/voxel:  0.000")) << info.out;
        }
        const CliRun decode = run("decode " + path + " --check");
        EXPECT_EQ(decode.exitCode, 0) << decode.err;
        EXPECT_TRUE(
            contains(decode.out, "decoded:     " + std::to_string(pattern.size()) + " frames"))
            << decode.out;
        EXPECT_TRUE(contains(decode.out, "check:       ok")) << decode.out;
    }
}

TEST(Cli, DamagedFileFailsWithTheLibraryMessage) {
    const EncodedClip clip("cli_damaged.zova", 2, 3, params(30));
    auto bytes = read_all(clip.path);
    // The header is parsed only to find the frame table, whose position depends on the file.
    const auto header = zova::header_from_bytes(bytes.data());
    // Cut the second frame's record short by moving the third frame's offset back.
    uint64_t third;
    // Table entries are 8 bytes each, so byte 16 holds the offset of frame 2, counted from 0.
    // memcpy avoids an unaligned read from the byte buffer.
    std::memcpy(&third, bytes.data() + header.frameTableOffset + 16, 8);
    std::memcpy(bytes.data() + header.frameTableOffset + 8, &third, 8);
    third -= 40;
    std::memcpy(bytes.data() + header.frameTableOffset + 16, &third, 8);
    const std::string path = temp_path("cli_damaged_cut.zova");
    write_all(path, bytes);
    const CliRun r = run("decode " + path);
    EXPECT_NE(r.exitCode, 0);
    // Frames are counted from 0, so the second frame is reported as frame 1. The tool's own
    // message goes to standard error, the library's to standard output.
    EXPECT_TRUE(contains(r.err, "zova: frame 1 does not decode")) << r.err;
    EXPECT_TRUE(contains(r.out, "ZOVA ERROR: ")) << r.out;

    // The command line is well formed here, so a file that does not exist gives 1, not the 2 of a
    // usage error.
    const CliRun missing = run("info /nonexistent.zova");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.empty());
}

// GPU decoding with --check: skipped loudly where the machine has no adapter.
TEST(Cli, DecodeOnTheGpuMatchesTheCpu) {
    const EncodedClip clip("cli_gpu.zova", 3, 5, params(3), audio(2, 10, 2), 4);
    const CliRun r = run("decode " + clip.path + " --gpu --check");
    // Both the exit code and the message must match before the test is skipped; any other failure
    // goes on to the checks below and fails there.
    if (r.exitCode == 1 && contains(r.err, "no GPU decoding available"))
        GTEST_SKIP() << "SKIPPED LOUDLY: no WebGPU adapter for `zova decode --gpu`: " << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    // The tool decodes with both decoders and --check compares them, so both lines must appear.
    EXPECT_TRUE(contains(r.out, "gpu decoded: 5 frames")) << r.out;
    EXPECT_TRUE(contains(r.out, "cpu decoded: 5 frames")) << r.out;
    EXPECT_TRUE(contains(r.out, "frames per second")) << r.out;
    EXPECT_TRUE(contains(r.out, "check:       ok")) << r.out;

    // A record cut short fails on the GPU too, with the library's message.
    auto bytes = read_all(clip.path);
    const auto header = zova::header_from_bytes(bytes.data());
    uint64_t second;
    std::memcpy(&second, bytes.data() + header.frameTableOffset + 8, 8);
    // Frame 1 now starts 60 bytes later, so its record lacks its beginning.
    second += 60;
    std::memcpy(bytes.data() + header.frameTableOffset + 8, &second, 8);
    const std::string path = temp_path("cli_gpu_damaged.zova");
    write_all(path, bytes);
    const CliRun damaged = run("decode " + path + " --gpu --check");
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(contains(damaged.err, "does not decode on the GPU")) << damaged.err;
    EXPECT_TRUE(contains(damaged.out, "ZOVA ERROR: ")) << damaged.out;
}

TEST(Cli, Version) {
    const CliRun r = run("--version");
    EXPECT_EQ(r.exitCode, 0);
    // The whole output is compared, final newline included, and the version number comes from the
    // library, so tool and library must agree.
    EXPECT_EQ(r.out, std::string("zova ") + zova_get_version() +
                         "\nreads ZOVA files of version 1.1.0.x and 1.0.0.0, writes version "
                         "1.1.0.3\n");
}

// The committed version 1.0 fixture reads, draws and re-encodes exactly as
// the version 1.1 file it came from.
TEST(Cli, ReadsBothFileVersions) {
    const std::string dir = std::string(ZOVA_TESTS_DIR) + "/container/data/";
    // Index 0 is the current-version file and index 1 the version 1.0 one, in this and all arrays
    // below.
    const std::string files[2] = {dir + "legacy_16cube_gop2_fast_audio_1_1.zova",
                                  dir + "legacy_16cube_gop2_fast_audio_groups_of_3_1_0.zova"};
    // Returns the line from the key up to its newline, or to the end of the text if none follows;
    // an absent key gives an empty string.
    const auto line_of = [](const std::string& text, const std::string& key) {
        const size_t at = text.find(key);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    CliRun info[2], json[2], decode[2];
    std::vector<uint8_t> picture[2], transcoded[2];
    for (int v = 0; v < 2; v++) {
        info[v] = run("info " + files[v]);
        json[v] = run("info " + files[v] + " --json");
        decode[v] = run("decode " + files[v] + " --check");
        const std::string png = temp_path("cli_versions_" + std::to_string(v) + ".png");
        const std::string out = temp_path("cli_versions_" + std::to_string(v) + ".zova");
        EXPECT_EQ(run("render " + files[v] + " " + png + " --sheet").exitCode, 0);
        // Transcoding writes the current version from either input, so the two outputs can be
        // compared byte for byte.
        EXPECT_EQ(run("transcode " + files[v] + " " + out + " --quiet --gop 3").exitCode, 0);
        picture[v] = read_all(png);
        transcoded[v] = read_all(out);
        EXPECT_EQ(info[v].exitCode, 0) << info[v].err;
        EXPECT_EQ(decode[v].exitCode, 0) << decode[v].err;
    }
    EXPECT_EQ(line_of(info[0].out, "version:"), "version:     1.1.0.3");
    EXPECT_EQ(line_of(info[1].out, "version:"),
              "version:     1.0.0.0 (the previous version; zova upgrade rewrites it as the "
              "current one)");
    // The version line is left out because it is the one expected to differ.
    for (const char* key : {"dimensions:", "frames:", "pattern:", "audio:", "encoding:"})
        EXPECT_EQ(line_of(info[0].out, key), line_of(info[1].out, key)) << key;
    EXPECT_EQ(json[0].exitCode, 0) << json[0].err;
    // The JSON text must match as a whole, so nothing in it may depend on the file's version or
    // path.
    EXPECT_EQ(json[0].out, json[1].out);
    EXPECT_EQ(line_of(decode[0].out, "voxels:"), line_of(decode[1].out, "voxels:"));
    EXPECT_TRUE(contains(decode[1].out, "check:       ok")) << decode[1].out;
    // Checked first because two empty results would also compare equal.
    EXPECT_FALSE(picture[0].empty());
    EXPECT_EQ(picture[0], picture[1]);
    EXPECT_FALSE(transcoded[0].empty());
    EXPECT_EQ(transcoded[0], transcoded[1]);
}

// --threads on the commands that decode: the same results for every count, a
// usage error for what is not a count.
TEST(Cli, ThreadsOnTheDecodingCommands) {
    const EncodedClip clip("cli_threads.zova", 2, 5, params(3));
    std::string voxels, png;
    for (const char* n : {"1", "2", "5", "0"}) {
        const CliRun decode = run("decode " + clip.path + " --check --threads " + n);
        EXPECT_EQ(decode.exitCode, 0) << n << decode.err;
        const std::string line = decode.out.substr(decode.out.find("voxels:"));
        // The first round has nothing to compare with; each later one is compared with the round
        // before, so all four counts must agree. The pictures below are chained the same way.
        EXPECT_TRUE(voxels.empty() || line == voxels) << n;
        voxels = line;
        EXPECT_EQ(run("info " + clip.path + " --threads " + n).exitCode, 0) << n;
        const std::string out = temp_path(std::string("cli_threads_") + n + ".png");
        EXPECT_EQ(run("render " + clip.path + " " + out + " --sheet --threads " + n).exitCode, 0);
        const auto bytes = read_all(out);
        const std::string picture(bytes.begin(), bytes.end());
        EXPECT_TRUE(png.empty() || picture == png) << n;
        png = picture;
    }
    // A word, a negative number and a missing value are each refused as usage errors.
    for (const std::string& bad :
         {"decode " + clip.path + " --threads x", "info " + clip.path + " --threads -1",
          "render " + clip.path + " out.png --threads"}) {
        const CliRun r = run(bad);
        EXPECT_EQ(r.exitCode, 2) << bad;
    }
}
