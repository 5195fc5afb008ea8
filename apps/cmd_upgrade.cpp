// zova upgrade IN OUT: a version 1.0 file rewritten as the current version.
#include "cli_tool.hpp"
#include "commands.hpp"

#include <cstdio>

namespace zova_cli {

namespace {

const char kUsage[] =
    "usage: zova upgrade IN OUT [--threads N] [--quiet]\n"
    "\n"
    "Rewrites the version 1.0 file IN as a current (1.1) file OUT without coding\n"
    "any brick again: every frame keeps its type and every brick its encoding;\n"
    "the audio is carried over unchanged.\n"
    "\n" ZOVA_CLI_THREADS_USAGE;

}  // namespace

int cmd_upgrade(const std::vector<std::string>& args) {
    ToolArgs a = parse_tool_args(args, {"threads"});
    // The operands are tested from left to right, so the thread setting is applied only after the
    // arguments have parsed and both paths are there.
    if (a.help || !a.error.empty() || a.positional.size() != 2 || !apply_threads(&a))
        return usage(kUsage, a);
    ToolProgressDisplay progress("upgrade", a.quiet);
    // finish() takes the library's result and gives the exit code; the output is named on stdout
    // just for code 0, and other codes go back to the caller unchanged.
    const int code =
        progress.finish(zova_file_upgrade_progress(a.positional[0].c_str(), a.positional[1].c_str(),
                                                   progress.callback(), progress.user_data()));
    if (code == 0)
        std::printf("wrote %s\n", a.positional[1].c_str());
    return code;
}

}  // namespace zova_cli
