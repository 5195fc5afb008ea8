// What the file-tool commands share: their argument parsing, the progress
// display, Ctrl-C as a cancel, and the report of the library's status.
#pragma once

#include <zova/tools.h>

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
