// zova: inspect and decode ZOVA video files from the command line.
#include <zova/format.h>
#include <zova/reader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_tool.hpp"
#include "commands.hpp"
#include "container/motion_vectors_name.hpp"
#include "open_reader.hpp"

// apps/cmd_gpu_decode.cpp
int cmd_gpu_decode(const char* path, bool check);

namespace {

using zova_cli::open_reader;
using zova_cli::reader_info;
using zova_cli::ReaderHandle;

const char kUsage[] =
    "usage: zova <command> [options] FILE\n"
    "\n"
    "commands:\n"
    "  info FILE            header, frames, audio, encoding parameters and sizes\n"
    "  info FILE --json     the header's fields as JSON\n"
    "  decode FILE [--check]\n"
    "                       decode every frame in order and report the speed;\n"
    "                       --check also decodes all audio in every format and\n"
    "                       verifies the structure of every decoded frame\n"
    "  decode FILE --gpu [--check]\n"
    "                       decode every frame on the GPU and report the speed\n"
    "                       of the GPU and the CPU decoder; --check compares every\n"
    "                       frame word for word with the CPU decoder\n"
    "  concat OUT IN...     join files into one\n"
    "  split FILE SECONDS OUTDIR\n"
    "                       cut a file into pieces of SECONDS seconds\n"
    "  upgrade IN OUT       rewrite a version 1.0 file as the current version\n"
    "  transcode IN OUT [--gop N] [--mv off|fast|full] [--cutoff X] [--centroids N]\n"
    "                       re-encode a file with new encoding parameters\n"
    "  resample IN OUT W H D [--cutoff X]\n"
    "                       re-encode a file at a new frame size\n"
    "  dump FILE OUTDIR     save every frame as a single-frame file\n"
    "  render FILE OUT.png  draw a frame or a contact sheet (zova render --help)\n"
    "\n"
    "The file tools show their progress (plain lines with --quiet or when not on a\n"
    "terminal); Ctrl-C cancels them and abandons their output. `zova COMMAND --help`\n"
    "describes each.\n"
    "\n"
    "Every command that decodes or encodes takes --threads N: the threads that work,\n"
    "the calling one included (1 starts none; default 0, one per online core).\n"
    "\n"
    "options:\n"
    "  -h, --help           show this help\n"
    "  --version            the library's version and the file versions it reads and writes\n";

// Gives 0 both for a file that does not open and for a failed ftell, so a caller cannot tell these
// from an empty file.
uint64_t file_size(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// Each stored brick must hold a filled voxel and every slot is used once.
bool frame_is_consistent(const ZOVAframe& f, uint32_t numBricks) {
    std::vector<bool> used(f.bricksCap, false);
    uint32_t seen = 0;
    // Widened before multiplying, since the product of three 32-bit sizes can exceed 32 bits.
    const uint64_t cells = uint64_t{f.width} * f.height * f.depth;
    for (uint64_t i = 0; i < cells; i++) {
        const uint32_t slot = f.map[i];
        if (slot == ZOVA_BRICK_IDX_EMPTY)
            continue;
        // The order matters: the range test must come first, because the other two index `used`
        // and the brick pool with the slot.
        if (slot >= f.bricksCap || used[slot] || zova_brick_get_num_voxels(&f.bricks[slot]) == 0)
            return false;
        used[slot] = true;
        seen++;
    }
    // A brick that is counted but has no map cell shows up here as a difference in the totals: 9
    // cells with bricks against numBricks = 10 fails.
    return seen == numBricks;
}

// Totals over a whole decode, filled by decode_all. minVoxels starts at the largest value so that
// the first frame replaces it.
struct DecodeStats {
    uint64_t voxels = 0, bricks = 0, minVoxels = UINT64_MAX, maxVoxels = 0;
    double seconds = 0;
};

char frame_type_letter(const ZOVAreader* reader, uint64_t k) {
    // The call's status is not looked at, so the type is given a value beforehand. Whatever is not
    // intra is shown as P.
    uint8_t type = ZOVA_FRAME_TYPE_INTRA;
    zova_reader_get_frame_type(reader, k, &type);
    return type == ZOVA_FRAME_TYPE_INTRA ? 'I' : 'P';
}

// Decodes every frame in order, each against the previous one, as a player does.
bool decode_all(ZOVAreader* reader, bool check, DecodeStats* stats) {
    const uint64_t frameCount = reader_info(reader).frameCount;
    // The clock runs across the whole loop, so with `check` the time includes the walk over each
    // frame's brick map.
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t k = 0; k < frameCount; k++) {
        // The reader lends the frame: it comes back through a const pointer and is not freed here.
        // What is needed from it is therefore taken before the next decode call.
        const ZOVAframe* frame = nullptr;
        const ZOVAerror status = zova_reader_decode_frame(reader, k, &frame);
        if (status != ZOVA_SUCCESS) {
            std::fprintf(stderr, "zova: frame %llu does not decode: %s\n",
                         static_cast<unsigned long long>(k), zova_get_error_string(status));
            return false;
        }
        const uint64_t voxels = zova_frame_get_num_voxels(frame);
        const uint32_t bricks = zova_frame_get_num_bricks(frame);
        if (check && !frame_is_consistent(*frame, bricks)) {
            std::fprintf(stderr, "zova: frame %llu has an inconsistent brick map\n",
                         static_cast<unsigned long long>(k));
            return false;
        }
        // Reached only by frames that decoded and, if asked, passed the check. A failure returns
        // earlier and leaves `seconds` at 0, so the stats are to be used only after a true result.
        stats->voxels += voxels;
        stats->bricks += bricks;
        stats->minVoxels = std::min(stats->minVoxels, voxels);
        stats->maxVoxels = std::max(stats->maxVoxels, voxels);
    }
    stats->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

bool check_audio(ZOVAreader* reader) {
    const ZOVAreaderInfo info = reader_info(reader);
    const ZOVAaudioParams& a = info.audioParams;
    // The float formats are tried only for samples of 1 to 4 bytes; with other widths the loop
    // still decodes the raw format.
    const bool convertible = a.bytesPerSample >= 1 && a.bytesPerSample <= 4;
    for (ZOVAaudioFormat format : {ZOVA_AUDIO_FORMAT_RAW, ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED,
                                   ZOVA_AUDIO_FORMAT_FLOAT_PLANAR}) {
        if (format != ZOVA_AUDIO_FORMAT_RAW && !convertible)
            continue;
        ZOVAaudio audio;
        // Asks for the whole track in one call, from frame 0 for audioFrames frames, so memory use
        // grows with the length of the audio.
        const ZOVAerror status =
            zova_reader_decode_audio(reader, &audio, 0, info.audioFrames, format);
        if (status != ZOVA_SUCCESS) {
            std::fprintf(stderr, "zova: audio does not decode: %s\n",
                         zova_get_error_string(status));
            return false;
        }
        // Released inside the loop, so the buffers of two formats are not held at the same time.
        zova_reader_free_audio(reader, &audio);
    }
    std::printf("audio:       %llu frames decode in every format\n",
                static_cast<unsigned long long>(info.audioFrames));
    return true;
}

std::string frame_pattern(const ZOVAreader* reader, uint64_t frameCount) {
    std::string pattern;
    // Long files are cut to 64 letters: 100 frames give 64 letters and "...", while exactly 64
    // give no dots.
    const uint64_t shown = std::min<uint64_t>(frameCount, 64);
    for (uint64_t k = 0; k < shown; k++)
        pattern += frame_type_letter(reader, k);
    if (shown < frameCount)
        pattern += "...";
    return pattern;
}

// The header fields that the reader's summary leaves out, from the header of
// either version: both keep the audio chunk count at the same place, the
// frame table's offset where their layouts put it.
struct StoredHeader {
    uint64_t headerSize = 0, audioChunkCount = 0, frameTableOffset = 0;
};

bool read_stored_header(const char* path, uint32_t version, StoredHeader* out) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    bool ok = false;
    // The version comes from the reader that already opened the file; it selects the struct to
    // read, because the two layouts put the frame table's offset in different places.
    if (version == ZOVA_VERSION_LEGACY) {
        ZOVAfileHeaderLegacy h{};
        ok = std::fread(&h, 1, sizeof(h), f) == sizeof(h);
        *out = {ZOVA_FILE_HEADER_SIZE_LEGACY, h.audioChunkCount, h.frameTableOffset};
    } else {
        ZOVAfileHeader h{};
        // A short read makes the result false, but `out` is filled all the same from whatever
        // arrived, with zeros for the rest. Callers must test the result before using the fields.
        ok = std::fread(&h, 1, sizeof(h), f) == sizeof(h);
        *out = {ZOVA_FILE_HEADER_SIZE, h.audioChunkCount, h.frameTableOffset};
    }
    std::fclose(f);
    return ok;
}

// "1.1.0.3"; with `explain`, a version 1.0 file is named as the previous one.
std::string version_text(uint32_t version, bool explain = true) {
    // One byte per part, highest first: 0x01010003 splits into 1, 1, 0 and 3. The shift binds
    // tighter than the mask, so each part is moved down before it is cut to 8 bits.
    std::string text = std::to_string(version >> 24) + "." + std::to_string(version >> 16 & 0xFF) +
                       "." + std::to_string(version >> 8 & 0xFF) + "." +
                       std::to_string(version & 0xFF);
    if (explain && version == ZOVA_VERSION_LEGACY)
        text += " (the previous version; zova upgrade rewrites it as the current one)";
    return text;
}

// Prints the header's fields first and then decodes the whole file for the per-frame figures, so
// the time it takes grows with the video. The path is opened separately by the reader, by
// read_stored_header and by file_size.
int cmd_info(const char* path) {
    ReaderHandle reader = open_reader(path);
    if (!reader)
        return 1;
    const ZOVAreaderInfo c = reader_info(reader.get());
    StoredHeader stored;
    if (!read_stored_header(path, c.version, &stored)) {
        std::fprintf(stderr, "zova: cannot read the header of %s\n", path);
        return 1;
    }
    uint64_t iFrames = 0;
    // The comparison adds 1 for an I-frame and 0 otherwise; P-frames are then the remainder of
    // frameCount.
    for (uint64_t k = 0; k < c.frameCount; k++)
        iFrames += frame_type_letter(reader.get(), k) == 'I';
    const uint64_t size = file_size(path);

    std::printf("file:        %s\n", path);
    std::printf("version:     %s\n", version_text(c.version).c_str());
    // Bricks are 8 voxels along each edge, so 256 x 256 x 128 voxels print as 32 x 32 x 16 bricks.
    std::printf("dimensions:  %u x %u x %u voxels (%u x %u x %u bricks)\n", c.width, c.height,
                c.depth, c.width / 8, c.height / 8, c.depth / 8);
    std::printf("frame rate:  %g fps\n", c.framerate);
    std::printf("frames:      %llu (%llu I, %llu P), %.3f s\n",
                static_cast<unsigned long long>(c.frameCount),
                static_cast<unsigned long long>(iFrames),
                static_cast<unsigned long long>(c.frameCount - iFrames),
                static_cast<float>(c.frameCount) / c.framerate);
    std::printf("pattern:     %s\n", frame_pattern(reader.get(), c.frameCount).c_str());
    if (c.audioParams.hasAudio) {
        // A sample rate of 0 prints a length of 0 seconds instead of dividing by it. The chunk
        // count comes from the stored header because the reader's summary has none.
        std::printf(
            "audio:       %u channels, %u Hz, %u bytes per sample, %llu frames (%.3f s) "
            "in %llu chunks\n",
            c.audioParams.numChannels, c.audioParams.sampleRate, c.audioParams.bytesPerSample,
            static_cast<unsigned long long>(c.audioFrames),
            c.audioParams.sampleRate ? double(c.audioFrames) / c.audioParams.sampleRate : 0.0,
            static_cast<unsigned long long>(stored.audioChunkCount));
    } else {
        std::printf("audio:       none\n");
    }
    std::printf("encoding:    gop size %u, motion vectors %s, range cutoff %g, max centroids %u\n",
                c.encodingParams.gopSize, zova::motion_vectors_name(c.encodingParams.motionVectors),
                c.encodingParams.vqRangeCutoff, c.encodingParams.vqMaxCentroids);
    std::printf("file size:   %llu bytes\n", static_cast<unsigned long long>(size));

    // Sizes per frame: the records span the body between the header and the tables.
    DecodeStats stats;
    // Decoding is the way to the filled voxel and brick counts. If it fails, the lines above have
    // already been printed and the exit code is 1.
    if (!decode_all(reader.get(), false, &stats))
        return 1;
    // Audio size as raw samples: 48000 frames of 2 channels at 2 bytes are 192000 bytes.
    const uint64_t audioBytes =
        c.audioFrames * c.audioParams.numChannels * c.audioParams.bytesPerSample;
    // What lies between header and frame table, less the audio, is counted as video. With a table
    // at 1000100, a header of 100 and 192000 bytes of audio, 808000 bytes remain. Anything else
    // stored in that span is counted as video as well.
    const uint64_t videoBytes = stored.frameTableOffset - stored.headerSize - audioBytes;
    std::printf("per frame:   %.0f bytes, %.1f filled voxels, %.1f bricks\n",
                double(videoBytes) / c.frameCount, double(stats.voxels) / c.frameCount,
                double(stats.bricks) / c.frameCount);
    // Eight bits per byte over the filled voxels of all frames: 808000 bytes for 3232000 voxels
    // print 2.000. A video without filled voxels prints 0.
    std::printf("bits/voxel:  %.3f\n", stats.voxels ? 8.0 * videoBytes / stats.voxels : 0.0);
    return 0;
}

int cmd_decode(const char* path, bool check) {
    ReaderHandle reader = open_reader(path);
    if (!reader)
        return 1;
    DecodeStats stats;
    // decode_all has already printed the reason for a failure, so only the exit code is added
    // here.
    if (!decode_all(reader.get(), check, &stats))
        return 1;
    const uint64_t frames = reader_info(reader.get()).frameCount;
    // A run too short for the clock to measure prints a speed of 0 instead of dividing by zero.
    std::printf("decoded:     %llu frames in %.3f s, %.1f frames per second\n",
                static_cast<unsigned long long>(frames), stats.seconds,
                stats.seconds > 0 ? frames / stats.seconds : 0.0);
    std::printf("voxels:      %llu in all, %.1f per frame (min %llu, max %llu)\n",
                static_cast<unsigned long long>(stats.voxels), double(stats.voxels) / frames,
                static_cast<unsigned long long>(stats.minVoxels),
                static_cast<unsigned long long>(stats.maxVoxels));
    // Audio comes after the timed part and does not affect the speed above. The "ok" line is
    // printed only when both the frames and the audio have passed.
    if (check) {
        if (!check_audio(reader.get()))
            return 1;
        std::printf("check:       ok\n");
    }
    return 0;
}

}  // namespace

int cmd_render(const std::vector<std::string>& args);  // cmd_render.cpp

// Dispatches on the first word. The commands with files of their own are tried first and parse
// their own options; info and decode are parsed here. Exit code 0 means success or requested help,
// and 2 a command line that was not understood.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty()) {
        const std::string& command = args[0];
        // render receives its arguments without the command word, unlike the commands below, which
        // get the list as it is. All of them return before the search for --help further down, so
        // `zova split --help` reaches split itself.
        if (command == "render")
            return cmd_render({args.begin() + 1, args.end()});
        if (command == "concat")
            return zova_cli::cmd_concat(args);
        if (command == "split")
            return zova_cli::cmd_split(args);
        if (command == "upgrade")
            return zova_cli::cmd_upgrade(args);
        if (command == "transcode")
            return zova_cli::cmd_transcode(args);
        if (command == "resample")
            return zova_cli::cmd_resample(args);
        if (command == "dump")
            return zova_cli::cmd_dump(args);
        // Must come before the option loop for info, which would take --json for an unknown
        // option. It may stand anywhere after the command word.
        if (command == "info" && std::find(args.begin(), args.end(), "--json") != args.end())
            return zova_cli::cmd_info_json(args);
    }
    // Accepted only as the sole argument; together with others it falls through to the usage text.
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("zova %s\n", zova_get_version());
        std::printf("reads ZOVA files of version 1.1.0.x and %s, writes version %s\n",
                    version_text(ZOVA_VERSION_LEGACY, false).c_str(),
                    version_text(ZOVA_VERSION, false).c_str());
        return 0;
    }
    // Help wins over mistakes elsewhere in the line: `zova decode --bogus -h` prints the usage on
    // stdout and exits with 0.
    for (const std::string& a : args)
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (!args.empty() && (args[0] == "info" || args[0] == "decode")) {
        bool check = false, gpu = false, bad = false;
        std::vector<std::string> paths;
        // Stops at the first bad argument, so at most one message is printed before the usage
        // text.
        for (size_t i = 1; i < args.size() && !bad; i++) {
            if (args[i] == "--threads") {
                std::string error;
                // The test for a missing value has to come first, since ++i would otherwise step
                // past the end. That increment also consumes the value, so it is not taken for a
                // path. A missing value leaves `error` empty and gets just the usage text.
                bad = i + 1 == args.size() || !zova_cli::apply_threads_option(args[++i], &error);
                if (bad && !error.empty())
                    std::fprintf(stderr, "zova: %s\n", error.c_str());
            } else if (args[0] == "decode" && args[i] == "--check") {
                check = true;
            } else if (args[0] == "decode" && args[i] == "--gpu") {
                gpu = true;
            } else if (args[i].empty() || args[i][0] == '-') {
                bad = true;
            } else {
                paths.push_back(args[i]);
            }
        }
        // Exactly one path is required; none or several end at the usage text below.
        if (!bad && paths.size() == 1) {
            if (args[0] == "info")
                return cmd_info(paths[0].c_str());
            return gpu ? cmd_gpu_decode(paths[0].c_str(), check)
                       : cmd_decode(paths[0].c_str(), check);
        }
    }
    // Shared end for an empty command line, an unknown command and bad arguments. It goes to
    // stderr, so redirected output stays free of it.
    std::fputs(kUsage, stderr);
    return 2;
}
