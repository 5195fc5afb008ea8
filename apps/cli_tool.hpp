// What the file-tool commands share: their argument parsing, the thread
// count, the progress display, Ctrl-C as a cancel, and the report of the
// library's status.
#pragma once

#include <zova/tools.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zova_cli {

// Command arguments: the words, and the options given as "--name value"
// (valued) or "--name" (flags). `error` names the first thing not understood.
struct ToolArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    bool quiet = false;
    bool help = false;
    std::string error;
};

// Parses args[1..] (args[0] is the command); `valued` lists the options that
// take a value, and --quiet and --help are always understood.
ToolArgs parse_tool_args(const std::vector<std::string>& args,
                         const std::vector<std::string>& valued);

// Prints the command's usage: to stdout with exit code 0 for --help, else
// (after `error`, if any) to stderr with exit code 2.
int usage(const char* text, const ToolArgs& args);

// A whole number from 0 to `max` written in decimal digits alone, or false.
bool parse_whole_number(const std::string& text, unsigned long max, uint32_t* out);

// The usage lines of --threads, for every command that takes it.
#define ZOVA_CLI_THREADS_USAGE                                                   \
    "  --threads N      threads that work, the calling one included; 1 starts\n" \
    "                   none (default 0: one per online core)\n"

// Makes a --threads value the process's default thread count, which every
// decoder, encoder and per-call pool of the library then uses. A value that
// is not a whole number from 0 up leaves the default alone and is described
// in `error`.
bool apply_threads_option(const std::string& value, std::string* error);

// Applies --threads when `args` has it; false, with args->error set, when
// its value is refused.
bool apply_threads(ToolArgs* args);

// Shows a tool's progress on standard error: a bar that redraws itself on a
// terminal, plain lines every tenth of the work otherwise or with --quiet.
// While it lives, Ctrl-C cancels the tool through the progress callback.
class ToolProgressDisplay {
  public:
    ToolProgressDisplay(const char* label, bool quiet);
    ~ToolProgressDisplay();
    ToolProgressDisplay(const ToolProgressDisplay&) = delete;
    ToolProgressDisplay& operator=(const ToolProgressDisplay&) = delete;

    ZOVAprogressCallback callback() const { return &on_progress; }
    void* user_data() { return this; }

    // The exit code for the tool's status: 0 on success; else the library's
    // message on standard error and 130 after Ctrl-C, 1 for any other failure.
    int finish(ZOVAerror status);

  private:
    static int on_progress(uint64_t done, uint64_t total, void* userData);

    const char* label_;
    bool bar_;
    uint64_t lastTenth_ = 0;
    bool drawn_ = false;
};

}  // namespace zova_cli
