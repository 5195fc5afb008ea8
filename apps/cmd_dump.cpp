// zova dump FILE OUTDIR: every frame as a single-frame file.
#include "cli_tool.hpp"
#include "commands.hpp"

#include <cstdio>

namespace zova_cli {

namespace {

const char kUsage[] =
    "usage: zova dump FILE OUTDIR [--threads N] [--quiet]\n"
    "\n"
    "Saves every frame of FILE as a single-frame file OUTDIR/frame_00000.nvdb\n"
    "onward, into the existing directory OUTDIR. The first frame that cannot be\n"
    "saved ends the dump; the frames saved before it stay.\n"
    "\n" ZOVA_CLI_THREADS_USAGE;

}  // namespace

int cmd_dump(const std::vector<std::string>& args) {
    ToolArgs a = parse_tool_args(args, {"threads"});
    // A refused --threads value leaves its message in a.error, which usage then prints before the
    // text with exit code 2.
    if (a.help || !a.error.empty() || a.positional.size() != 2 || !apply_threads(&a))
        return usage(kUsage, a);
    // Built only after the words are accepted, so a usage error never touches the handling of
    // Ctrl-C.
    ToolProgressDisplay progress("dump", a.quiet);
    const int code =
        progress.finish(zova_file_dump_progress(a.positional[0].c_str(), a.positional[1].c_str(),
                                                progress.callback(), progress.user_data()));
    // The summary goes to standard output on success alone; finish has already reported a failure
    // on standard error.
    if (code == 0)
        std::printf("dumped %s into %s\n", a.positional[0].c_str(), a.positional[1].c_str());
    return code;
}

}  // namespace zova_cli
