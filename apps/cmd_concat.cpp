// zova concat OUT IN...: joins files of one frame size and audio format.
#include "cli_tool.hpp"
#include "commands.hpp"

#include <cstdio>

namespace zova_cli {

namespace {

const char kUsage[] =
    "usage: zova concat OUT IN... [--threads N] [--quiet]\n"
    "\n"
    "Joins the input files, in order, into OUT, re-encoding every frame with the\n"
    "first input's frame rate and encoding parameters. The inputs must share their\n"
    "frame size and audio format.\n"
    "\n" ZOVA_CLI_THREADS_USAGE;

}  // namespace

int cmd_concat(const std::vector<std::string>& args) {
    ToolArgs a = parse_tool_args(args, {"threads"});
    // The tests run from left to right, so the thread count changes only when the words are
    // otherwise acceptable. One input is enough, since OUT and one IN make two words.
    if (a.help || !a.error.empty() || a.positional.size() < 2 || !apply_threads(&a))
        return usage(kUsage, a);
    // These pointers borrow the strings in a.positional, which must stay unchanged until the tool
    // has returned.
    std::vector<const char*> inputs;
    for (size_t i = 1; i < a.positional.size(); i++)
        inputs.push_back(a.positional[i].c_str());
    ToolProgressDisplay progress("concat", a.quiet);
    const int code = progress.finish(zova_file_concat_progress(
        static_cast<uint32_t>(inputs.size()), inputs.data(), a.positional[0].c_str(),
        progress.callback(), progress.user_data()));
    // Word 0 is OUT, so the count printed is that of the inputs alone.
    if (code == 0)
        std::printf("wrote %s from %zu files\n", a.positional[0].c_str(), inputs.size());
    return code;
}

}  // namespace zova_cli
