/*
 * Drives the file tools of the command line (concat, split, transcode, resample, upgrade, dump and
 * info) on small generated clips. Results are decoded again or compared byte for byte with a
 * reference, and failures are told apart by exit code: 2 for bad arguments, 1 for work that
 * failed, 130 for an interrupt. Most tests go through `run`, which hands back the exit code and
 * both output texts of a finished command. The interrupt test spawns the tool itself, since it has
 * to signal the process while it is working.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/cli_run.hpp"
#include "support/legacy_writer.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the tool gets
// the environment of the test.
extern char** environ;

TEST(ToolsCli, HelpAndBadArguments) {
    // The number cases probe strict parsing: a sign, a leading space, a fraction, a missing value,
    // and 4294967296, which is one more than 32 bits can hold.
    const struct {
        const char* command;
        std::vector<std::string> bad;
    } cases[] = {
        {"concat", {"concat out.zova", "concat --frob a b", "concat out a --threads x"}},
        {"split", {"split a.zova 1", "split a.zova one dir", "split a 1 dir --threads -1"}},
        {"transcode",
         {"transcode a", "transcode a b --gop 0", "transcode a b --mv slow",
          "transcode a b --cutoff 2", "transcode a b --centroids 256", "transcode a b --gop",
          "transcode a b --gop +5", "transcode a b --threads 1.5"}},
        {"resample",
         {"resample a b 8 8", "resample a b 8 8 12", "resample a b 0 8 8",
          "resample a b 8 8 8 --cutoff 1", "resample a b 8 8 8 --threads"}},
        {"upgrade", {"upgrade a.zova", "upgrade a b c", "upgrade a b --threads 4294967296"}},
        {"dump", {"dump a.zova", "dump a dir --threads ' 2'"}},
        {"info", {"info --json"}},
    };
    for (const auto& c : cases) {
        // For info, `--help` comes after other arguments and must still win over them.
        const std::string help =
            std::string(c.command) +
            (c.command == std::string("info") ? " x --json --help" : " --help");
        const CliRun r = run(help);
        EXPECT_EQ(r.exitCode, 0) << c.command;
        EXPECT_TRUE(contains(r.out, std::string("usage: zova ") + c.command)) << r.out;
        if (c.command != std::string("info")) {
            EXPECT_TRUE(contains(r.out, "--threads N")) << r.out;
        }
        for (const std::string& bad : c.bad) {
            const CliRun b = run(bad);
            EXPECT_EQ(b.exitCode, 2) << bad;
            EXPECT_TRUE(contains(b.err, std::string("usage: zova ") + c.command)) << bad << b.err;
        }
    }
}

// Every command end to end on small files; outputs are checked by decoding them.
TEST(ToolsCli, CommandsWriteWhatTheLibraryWrites) {
    const std::string in = temp_path("cli_tools_in.zova");
    ClipPlan plan;
    plan.frames = 6;
    plan.audio = audio(2, 20, 2);
    // 6 frames with 5 audio frames each make the 30 audio frames that the reference and the info
    // text below count on.
    plan.audioPerFrame = 5;
    write_clip(in, plan);
    const DecodedFile source(in);

    const std::string joined = temp_path("cli_tools_joined.zova");
    CliRun r = run("concat " + joined + " " + in + " " + in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "concat: 12/12 frames")) << r.err;  // plain lines: not a terminal
    EXPECT_EQ(DecodedFile(joined).frames.size(), 12u);

    const std::string dir = fresh_dir("cli_tools_split");
    // At 30 frames per second 0.1 s is 3 frames, so 6 frames give two pieces; numbering starts at
    // 0, which makes split_0001 the second.
    r = run("split " + in + " 0.1 " + dir + " --quiet");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "wrote 2 pieces")) << r.out;
    EXPECT_EQ(DecodedFile(dir + "/split_0001.zova").frames.size(), 3u);

    const std::string out = temp_path("cli_tools_transcoded.zova");
    r = run("transcode " + in + " " + out + " --gop 2 --mv off --cutoff 0.25 --centroids 9");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The same settings as on the command line, given to the library directly. Equal bytes then
    // show that each option reached the encoder.
    ZOVAencodingParams p = params(2, ZOVA_MOTION_VECTORS_OFF);
    p.vqRangeCutoff = 0.25f;
    p.vqMaxCentroids = 9;
    const std::string ref = temp_path("cli_tools_ref.zova");
    write_reference(ref, source, p, {{&source, 0, 6, 0, 30}});
    EXPECT_EQ(read_all(out), read_all(ref));

    r = run("info " + out + " --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole line is compared, so key order, spacing and the final newline count too. The
    // duration is 6 / 30 as a float, which is 0.200000003 to nine digits.
    EXPECT_EQ(
        r.out,
        "{\"width\": 16, \"height\": 16, \"depth\": 16, \"framerate\": 30, \"frameCount\": 6, "
        "\"duration\": 0.200000003, \"audioParams\": {\"sampleRate\": 20, \"numChannels\": 2, "
        "\"bitDepth\": 16}, \"audioFrames\": 30, \"encodingParams\": {\"gopSize\": 2, "
        "\"vqRangeCutoff\": 0.25, \"vqMaxCentroids\": 9, \"motionVectors\": \"off\"}}\n");

    const std::string resized = temp_path("cli_tools_resized.zova");
    r = run("resample " + in + " " + resized + " 24 8 32 --cutoff 0.5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const DecodedFile small(resized);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.info.width, 24u);
    EXPECT_EQ(small.info.depth, 32u);
    EXPECT_EQ(small.audio, source.audio);

    const std::string legacy = temp_path("cli_tools_1_0.zova"),
                      upgraded = temp_path("cli_tools_up.zova");
    // Turns the current clip into a legacy file, so the upgraded result can be compared voxel by
    // voxel with the same source.
    write_all(legacy, zova_legacy::downgrade(read_all(in), 2));
    r = run("upgrade " + legacy + " " + upgraded);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const DecodedFile up(upgraded);
    ASSERT_TRUE(up.ok);
    // Fatal, because the loop below indexes both lists with one counter.
    ASSERT_EQ(up.frames.size(), source.frames.size());
    for (size_t k = 0; k < up.frames.size(); k++)
        EXPECT_TRUE(same_voxels(up.frames[k], source.frames[k])) << k;
    EXPECT_EQ(up.audio, source.audio);

    const std::string frames = fresh_dir("cli_tools_dump");
    // The directory is given with a trailing slash on purpose; frame_00005 is the last of 6 frames
    // counted from 0.
    r = run("dump " + in + " " + frames + "/");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(file_exists(frames + "/frame_00005.nvdb"));
}

// --threads N is the count of the whole command; no output depends on it.
TEST(ToolsCli, ThreadsOptionLeavesTheOutputsUnchanged) {
    const std::string in = temp_path("cli_threads_in.zova");
    ClipPlan plan;
    plan.frames = 4;
    plan.bricks = 3;
    write_clip(in, plan);
    const std::string legacy = temp_path("cli_threads_1_0.zova");
    write_all(legacy, zova_legacy::downgrade(read_all(in), 4));
    const std::string out = temp_path("cli_threads_out.zova");
    const std::string commands[] = {
        "concat " + out + " " + in + " " + in,
        "transcode " + in + " " + out + " --gop 2 --mv full",
        "resample " + in + " " + out + " 16 32 24",
        "upgrade " + legacy + " " + out,
    };
    for (const std::string& command : commands) {
        // Starts empty for each command, so the run without `--threads` becomes the baseline for
        // the other three. All runs write the same path, so the file must be read before the next
        // one.
        std::vector<uint8_t> first;
        for (const char* threads : {"", " --threads 1", " --threads 5", " --threads 0"}) {
            const CliRun r = run(command + threads);
            ASSERT_EQ(r.exitCode, 0) << command << threads << r.err;
            if (first.empty())
                first = read_all(out);
            else
                EXPECT_EQ(read_all(out), first) << command << threads;
        }
    }
    const CliRun bad = run("transcode " + in + " " + out + " --threads many");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(contains(bad.err,
                         "zova: --threads must be a whole number from 0 (one per online core) "
                         "up, not many"))
        << bad.err;
}

TEST(ToolsCli, FailuresExitNonZeroWithTheLibraryMessage) {
    const std::string small = temp_path("cli_tools_small.zova"),
                      big = temp_path("cli_tools_big.zova");
    ClipPlan plan;
    plan.frames = 1;
    write_clip(small, plan);
    // Only the size changes between the two clips, which leaves the dimensions as the reason for
    // concat to refuse.
    plan.bricks = 3;
    write_clip(big, plan);
    CliRun r = run("concat " + temp_path("cli_tools_never.zova") + " " + small + " " + big);
    EXPECT_EQ(r.exitCode, 1);
    // The library's message arrives on stdout, the tool's own closing line on stderr.
    EXPECT_TRUE(contains(r.out, "ZOVA ERROR: input files have mismaatched dimensions")) << r.out;
    EXPECT_TRUE(contains(r.err, "zova: concat failed: invalid input")) << r.err;

    // At 30 frames per second 0.01 s is less than one frame.
    r = run("split " + small + " 0.01 " + fresh_dir("cli_tools_refused"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "split length too small")) << r.out;

    r = run("info " + temp_path("cli_tools_none.zova") + " --json");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "ZOVA ERROR: failed to open file to get metadata")) << r.out;
}

// Ctrl-C cancels through the progress callback: the output is abandoned with
// its zero header, so nothing half-written reads as a valid file.
TEST(ToolsCli, InterruptAbandonsTheOutput) {
    const std::string in = temp_path("cli_tools_long.zova");
    ClipPlan plan;
    // Long enough that the tool should still be working when the signal arrives; a finished run
    // would not exit with 130.
    plan.frames = 300;
    plan.bricks = 3;
    write_clip(in, plan);
    const std::string out = temp_path("cli_tools_interrupted.zova");

    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they were added. Its stderr becomes the pipe,
    // and stdout is thrown away.
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string cli = ZOVA_CLI_PATH;
    // Mutable strings, because argv takes `char*`; they must live until the spawn call returns.
    std::string words[] = {"transcode", in, out, "--mv", "full"};
    char* argv[] = {cli.data(),      words[0].data(), words[1].data(), words[2].data(),
                    words[3].data(), words[4].data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the read loops would never see end of file and
    // would hang once the tool is gone.
    close(errPipe[1]);

    // The first progress line says the tool is under way: interrupt it then.
    std::string err;
    char c;
    // Reading byte by byte stops right after the first newline. End of file also ends the loop,
    // should the tool exit early.
    while (err.find('\n') == std::string::npos && read(errPipe[0], &c, 1) == 1)
        err += c;
    kill(pid, SIGINT);
    // Draining to end of file collects the final message and keeps the tool from blocking on a
    // full pipe before it can exit.
    while (read(errPipe[0], &c, 1) == 1)
        err += c;
    close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Holds only if the tool handled SIGINT and exited by itself; death by the signal would fail
    // here. 130 is the shell convention, 128 + 2 for SIGINT.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_TRUE(contains(err, "zova: transcode interrupted")) << err;
    const auto bytes = read_all(out);
    // Guards the `begin() + 96` below.
    ASSERT_GE(bytes.size(), 96u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 96), std::vector<uint8_t>(96, 0));
}
