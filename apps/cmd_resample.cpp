// zova resample IN OUT W H D [--cutoff X]: re-encodes a file at a new size.
#include "cli_tool.hpp"
#include "commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zova_cli {

namespace {

const char kUsage[] =
    "usage: zova resample IN OUT W H D [--cutoff X] [--threads N] [--quiet]\n"
    "\n"
    "Resamples every frame of IN to W x H x D voxels (non-zero multiples of 8)\n"
    "and re-encodes it into OUT with the input's parameters; the audio is carried\n"
    "over unchanged.\n"
    "\n"
    "  --cutoff X       a voxel is filled where the weight of its filled source\n"
    "                   voxels exceeds X, from 0 up to but not including 1\n"
    "                   (default 0.25)\n" ZOVA_CLI_THREADS_USAGE;

bool parse_size(const std::string& text, uint64_t* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps, so -8 would come out as a huge multiple of 8. For
    // ordinary input 64 passes, while 0 and 100, which leaves a remainder of 4, are refused.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v == 0 || v % 8 != 0)
        return false;
    *out = v;
    return true;
}

}  // namespace

int cmd_resample(const std::vector<std::string>& args) {
    ToolArgs a = parse_tool_args(args, {"cutoff", "threads"});
    // --threads is not applied here but after the size and cutoff checks, so the process default
    // changes only when everything else is valid.
    if (a.help || !a.error.empty() || a.positional.size() != 5)
        return usage(kUsage, a);
    uint64_t size[3];
    // W, H and D follow IN and OUT, so they are words 2 to 4.
    for (int i = 0; i < 3; i++)
        if (!parse_size(a.positional[2 + i], &size[i])) {
            a.error = "W, H and D must be non-zero multiples of 8, not " + a.positional[2 + i];
            return usage(kUsage, a);
        }
    float cutoff = 0.25f;
    if (const auto it = a.values.find("cutoff"); it != a.values.end()) {
        char* end = nullptr;
        cutoff = std::strtof(it->second.c_str(), &end);
        // The range test is written as a negation so that "nan" is refused as well: both
        // comparisons are false for it. 0 is accepted and 1 is not.
        if (end == it->second.c_str() || *end != '\0' || !(cutoff >= 0.0f && cutoff < 1.0f)) {
            a.error = "--cutoff must be a number from 0 up to but not including 1";
            return usage(kUsage, a);
        }
    }
    if (!apply_threads(&a))
        return usage(kUsage, a);
    ToolProgressDisplay progress("resample", a.quiet);
    // The library takes the three sizes between the two paths, unlike the command line, where OUT
    // comes before them.
    const int code = progress.finish(zova_file_resample_progress(
        a.positional[0].c_str(), size[0], size[1], size[2], a.positional[1].c_str(), cutoff,
        progress.callback(), progress.user_data()));
    if (code == 0)
        std::printf("wrote %s\n", a.positional[1].c_str());
    return code;
}

}  // namespace zova_cli
