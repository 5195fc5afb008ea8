/*
 * Turns a command's words into options and positional arguments, and wraps a library call with
 * progress output, cancelling by Ctrl-C and an exit code. A command parses its words first and
 * calls usage, which prints any text left in the error field, if something was refused. It then
 * constructs the progress display, passes its callback and user data to the tool, and gives the
 * tool's status to finish. The signal handler and the display communicate through one process-wide
 * flag, so two displays alive together would share a cancel.
 */
#include "cli_tool.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace zova_cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
}

}  // namespace

ToolArgs parse_tool_args(const std::vector<std::string>& args,
                         const std::vector<std::string>& valued) {
    ToolArgs out;
    for (size_t i = 1; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            out.help = true;
        } else if (a == "--quiet") {
            out.quiet = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            bool known = false;
            for (const std::string& name : valued)
                known = known || a.substr(2) == name;
            // A valued option as the last word is an error too. Parsing goes on after an error,
            // but only the first message is kept; the word after an unknown option is then read as
            // an ordinary word.
            if (!known || i + 1 >= args.size()) {
                if (out.error.empty())
                    out.error = known ? a + " needs a value" : "unknown option " + a;
                continue;
            }
            // The next word is taken whatever it looks like, so "--threads --quiet" stores
            // "--quiet" as the value. A repeated option keeps its last value.
            out.values[a.substr(2)] = args[++i];
        } else {
            out.positional.push_back(a);
        }
    }
    return out;
}

int usage(const char* text, const ToolArgs& args) {
    if (args.help && args.error.empty()) {
        std::fputs(text, stdout);
        return 0;
    }
    if (!args.error.empty())
        std::fprintf(stderr, "zova: %s\n", args.error.c_str());
    std::fputs(text, stderr);
    return 2;
}

bool parse_whole_number(const std::string& text, unsigned long max, uint32_t* out) {
    // strtoul would accept leading blanks and signs, and would wrap "-1" to a huge number, so only
    // digits get through to it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || v > max)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool apply_threads_option(const std::string& value, std::string* error) {
    uint32_t n = 0;
    if (!parse_whole_number(value, UINT32_MAX, &n)) {
        *error = "--threads must be a whole number from 0 (one per online core) up, not " + value;
        return false;
    }
    zova_set_default_thread_count(n);
    return true;
}

bool apply_threads(ToolArgs* args) {
    const auto it = args->values.find("threads");
    return it == args->values.end() || apply_threads_option(it->second, &args->error);
}

ToolProgressDisplay::ToolProgressDisplay(const char* label, bool quiet)
    : label_(label), bar_(!quiet && isatty(STDERR_FILENO)) {
    // Cleared before the handler is installed, so that a Ctrl-C during an earlier tool does not
    // cancel this one.
    g_interrupted = 0;
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

ToolProgressDisplay::~ToolProgressDisplay() {
    std::signal(SIGINT, SIG_DFL);
}

int ToolProgressDisplay::on_progress(uint64_t done, uint64_t total, void* userData) {
    auto* self = static_cast<ToolProgressDisplay*>(userData);
    if (self->bar_) {
        constexpr int kWidth = 30;
        // Rounds down: 15 of 60 frames fill 7 of the 30 places and pad 23. A total of zero shows a
        // full bar instead of dividing by zero.
        const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
        std::fprintf(stderr, "\r%s [%.*s%*s] %llu/%llu frames", self->label_, filled,
                     "##############################", kWidth - filled, "",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
        self->drawn_ = true;
    } else {
        const uint64_t tenth = total ? done * 10 / total : 10;
        if (tenth != self->lastTenth_ || done == total)
            std::fprintf(stderr, "%s: %llu/%llu frames\n", self->label_,
                         static_cast<unsigned long long>(done),
                         static_cast<unsigned long long>(total));
        self->lastTenth_ = tenth;
    }
    std::fflush(stderr);
    return g_interrupted ? 1 : 0;
}

int ToolProgressDisplay::finish(ZOVAerror status) {
    if (drawn_)
        std::fputc('\n', stderr);
    if (status == ZOVA_SUCCESS)
        return 0;
    // Success was tested first, so a Ctrl-C that came too late to stop the tool still exits with
    // 0.
    if (g_interrupted) {
        std::fprintf(stderr, "zova: %s interrupted; its output was abandoned\n", label_);
        return 130;
    }
    std::fprintf(stderr, "zova: %s failed: %s\n", label_, zova_get_error_string(status));
    return 1;
}

}  // namespace zova_cli
