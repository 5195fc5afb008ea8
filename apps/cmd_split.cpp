// zova split FILE SECONDS OUTDIR: cuts a file into pieces of a given length.
#include "cli_tool.hpp"
#include "commands.hpp"

#include <cstdio>
#include <cstdlib>

namespace zova_cli {

namespace {

const char kUsage[] =
    "usage: zova split FILE SECONDS OUTDIR [--threads N] [--quiet]\n"
    "\n"
    "Cuts FILE into pieces of SECONDS seconds, written as OUTDIR/split_0000.zova\n"
    "onward into the existing directory OUTDIR. Each piece starts with an I-frame\n"
    "and carries its share of the audio.\n"
    "\n" ZOVA_CLI_THREADS_USAGE;

}  // namespace

int cmd_split(const std::vector<std::string>& args) {
    ToolArgs a = parse_tool_args(args, {"threads"});
    // Three words are required exactly, so a forgotten OUTDIR shows the usage text before anything
    // is opened.
    if (a.help || !a.error.empty() || a.positional.size() != 3 || !apply_threads(&a))
        return usage(kUsage, a);
    char* end = nullptr;
    const float seconds = std::strtof(a.positional[1].c_str(), &end);
    // Checks only that the whole word reads as a number. Zero and negative lengths are passed on
    // to the tool, and finish reports whatever status it returns.
    if (end == a.positional[1].c_str() || *end != '\0') {
        a.error = "SECONDS must be a number, not " + a.positional[1];
        return usage(kUsage, a);
    }
    // Filled by the tool through the pointer and printed only after success.
    uint32_t pieces = 0;
    // Created after the last usage check, so Ctrl-C keeps its default effect until the work
    // starts.
    ToolProgressDisplay progress("split", a.quiet);
    const int code = progress.finish(
        zova_file_split_progress(a.positional[0].c_str(), a.positional[2].c_str(), &pieces, seconds,
                                 progress.callback(), progress.user_data()));
    if (code == 0)
        std::printf("wrote %u pieces into %s\n", pieces, a.positional[2].c_str());
    return code;
}

}  // namespace zova_cli
