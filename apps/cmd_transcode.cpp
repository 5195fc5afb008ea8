// zova transcode IN OUT [options]: re-encodes a file with new parameters.
#include <cstdio>
#include <cstdlib>

#include "cli_tool.hpp"
#include "commands.hpp"
#include "container/motion_vectors_name.hpp"

namespace zova_cli {

namespace {

const char kUsage[] =
    "usage: zova transcode IN OUT [--gop N] [--mv off|fast|full] [--cutoff X]\n"
    "                             [--centroids N] [--threads N] [--quiet]\n"
    "\n"
    "Re-encodes every frame of IN into OUT with new encoding parameters; the\n"
    "audio is carried over unchanged.\n"
    "\n"
    "  --gop N          I-frame interval, at least 1 (default 30)\n"
    "  --mv MODE        motion search: off, fast or full (default fast)\n"
    "  --cutoff X       colour quantisation range cutoff, 0 to 1 (default 0.05)\n"
    "  --centroids N    colours per brick, 0 to 255 (default 255)\n" ZOVA_CLI_THREADS_USAGE;

// Fills the parameters from the options; names the first bad one in `error`.
bool parse_params(const ToolArgs& a, ZOVAencodingParams* p, std::string* error) {
    // The defaults go in first, so an option left out keeps its value here. They repeat the
    // numbers printed in kUsage, and the two must change together.
    p->gopSize = 30;
    p->motionVectors = ZOVA_MOTION_VECTORS_FAST;
    p->vqRangeCutoff = 0.05f;
    p->vqMaxCentroids = 255;
    // Null means the option was not given, which differs from an empty value: that one still goes
    // to the parser. The pointer refers into a.values, so the text is not copied.
    const auto value = [&](const char* name) {
        const auto it = a.values.find(name);
        return it == a.values.end() ? nullptr : &it->second;
    };
    // Zero needs its own test because parse_whole_number is handed just an upper limit.
    if (const std::string* v = value("gop");
        v && (!parse_whole_number(*v, UINT32_MAX, &p->gopSize) || p->gopSize == 0)) {
        *error = "--gop must be a whole number of at least 1";
        return false;
    }
    if (const std::string* v = value("mv")) {
        if (!zova::motion_vectors_from_name(*v, &p->motionVectors)) {
            *error = "--mv must be off, fast or full";
            return false;
        }
    }
    if (const std::string* v = value("cutoff")) {
        char* end = nullptr;
        p->vqRangeCutoff = std::strtof(v->c_str(), &end);
        // strtof stops at the first character it cannot use: "0.5x" leaves `end` on the x, and
        // text without a number leaves it at the start. The range test is negated so that NaN, for
        // which both comparisons are false, is refused as well.
        if (end == v->c_str() || *end != '\0' ||
            !(p->vqRangeCutoff >= 0.0f && p->vqRangeCutoff <= 1.0f)) {
            *error = "--cutoff must be a number from 0 to 1";
            return false;
        }
    }
    if (const std::string* v = value("centroids")) {
        // Parsed at 32 bits because the field has 8; the limit of 255 makes the cast below
        // lossless.
        uint32_t centroids = 0;
        if (!parse_whole_number(*v, 255, &centroids)) {
            *error = "--centroids must be a whole number from 0 to 255";
            return false;
        }
        p->vqMaxCentroids = static_cast<uint8_t>(centroids);
    }
    return true;
}

}  // namespace

int cmd_transcode(const std::vector<std::string>& args) {
    ToolArgs a = parse_tool_args(args, {"gop", "mv", "cutoff", "centroids", "threads"});
    if (a.help || !a.error.empty() || a.positional.size() != 2)
        return usage(kUsage, a);
    ZOVAencodingParams params{};
    // The message lands in a.error, so usage() receives it along with the arguments. Threads are
    // applied only once the parameters have passed.
    if (!parse_params(a, &params, &a.error) || !apply_threads(&a))
        return usage(kUsage, a);
    ToolProgressDisplay progress("transcode", a.quiet);
    const int code = progress.finish(
        zova_file_transcode_progress(a.positional[0].c_str(), params, a.positional[1].c_str(),
                                     progress.callback(), progress.user_data()));
    if (code == 0)
        std::printf("wrote %s\n", a.positional[1].c_str());
    return code;
}

}  // namespace zova_cli
