#include "call_log.hpp"

namespace py = pybind11;

namespace zovapy {
namespace {

thread_local CallLog* t_call = nullptr;

// The handler of set_log_handler, or None. Held for the process's life: it
// is read with the interpreter lock, and never released at exit, when the
// interpreter may already be gone.
py::object& log_handler() {
    static auto* handler = new py::object(py::none());
    return *handler;
}

const char* level_name(int level) {
    return level == ZOVA_LOG_ERROR ? "error" : "warning";
}

}  // namespace

CallLog::CallLog() : route_{&CallLog::collect, this}, scope_(&route_), outer_(t_call) {
    t_call = this;
}

CallLog::~CallLog() {
    t_call = outer_;
    if (lines_.empty())
        return;
    // An exception on its way out keeps its error state while the lines go
    // to the handler.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    const py::object handler = log_handler();
    for (const LogLine& line : lines_) {
        if (handler.is_none()) {
            zova::log_to_process_sink(static_cast<ZOVAlogLevel>(line.level), line.text.c_str());
            continue;
        }
        try {
            handler(level_name(line.level), line.text);
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("zova_encoder_py log handler");
        } catch (...) {  // a destructor must not throw; the line is lost
        }
    }
    PyErr_Restore(type, value, trace);
}

void CallLog::collect(int level, const char* line, void* self) {
    auto* call = static_cast<CallLog*>(self);
    std::lock_guard<std::mutex> lock(call->mutex_);
    call->lines_.push_back({level, line});
}

std::vector<LogLine> CallLog::current_lines() {
    if (t_call == nullptr)
        return {};
    std::lock_guard<std::mutex> lock(t_call->mutex_);
    return t_call->lines_;
}

void bind_log_handler(py::module_& m) {
    m.def(
        "set_log_handler",
        [](py::object handler) {
            if (!handler.is_none() && !PyCallable_Check(handler.ptr()))
                throw py::type_error("the log handler must be callable or None");
            log_handler() = std::move(handler);
        },
        "Route the library's log lines to handler(level, line), level \"error\" or \"warning\", "
        "instead of printing them; None restores printing. Each call's lines arrive when it "
        "ends, innermost cause first.",
        py::arg("handler"));
}

}  // namespace zovapy
