// The file-tool functions of the module: argument checks,
// one file tool call each, and an optional progress callable that may cancel
// the tool by raising. A tool's `threads=` holds for its whole call chain
// (decoder, encoder, resampling, frame saves) through a scoped override,
// so the tools' C signatures need no count.
#include "file_tools.hpp"
#include "call_log.hpp"

#include <zova/tools.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/thread_count.hpp"
#include "encoding_params.hpp"
#include "params_dict.hpp"
#include "status.hpp"
#include "threads_keyword.hpp"
#include "tools/file_metadata.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

// Forwards the tool's progress to a Python callable. An exception raised in
// it, or by a signal handler, cancels the tool and is re-raised unchanged
// once the tool has returned.
class Progress {
  public:
    explicit Progress(py::object callable) : callable_(std::move(callable)) {}

    // Always installed: besides the callable it lets Ctrl-C (a pending
    // KeyboardInterrupt) cancel a tool that runs without one.
    ZOVAprogressCallback callback() const { return &call; }
    // The tool hands this pointer back to call(), so the object must keep its address and outlive
    // the tool. The functions below ensure that by holding it as a local until after check().
    void* user_data() { return this; }

    // Raises what the callable raised, else the tool's failing status.
    void check(ZOVAerror status) const {
        // Tested before the status: once a callback has raised, the caller must see that
        // exception, such as a KeyboardInterrupt, and not the status of the tool it cancelled.
        if (error_)
            std::rethrow_exception(error_);
        check_status(status);
    }

  private:
    // Runs inside the tool through a plain function pointer, hence static, with the object
    // arriving as userData. Returns 0 to go on and 1 to cancel. Every exception is caught here, so
    // none unwinds through the tool's C interface.
    static int call(uint64_t done, uint64_t total, void* userData) {
        auto* self = static_cast<Progress*>(userData);
        try {
            // Runs pending Python signal handlers; nonzero means one raised and left the Python
            // error set, which error_already_set then takes over. Done before the callable, which
            // must not be called with an error pending.
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            // What the callable returns is ignored: returning False does not stop the tool, only
            // raising does.
            if (!self->callable_.is_none())
                self->callable_(done, total);
            return 0;
        } catch (...) {
            self->error_ = std::current_exception();
            return 1;
        }
    }

    py::object callable_;
    // Null until a callback fails, which check() reads as "nothing was raised".
    std::exception_ptr error_;
};

// Needs a real Python list; a tuple or generator already fails the argument conversion. The paths
// are copied into C++ strings first, then passed to the tool as an array of C pointers.
void concat(const py::list& paths, const std::string& outPath, const py::object& progress,
            int64_t threads) {
    // A named local, so that the override lasts through the tool call below; an unnamed temporary
    // would end at its own semicolon.
    const zova::ScopedThreadCount count(thread_count(threads));
    std::vector<std::string> strings;
    for (const py::handle item : paths) {
        // Named like the binding layer's own cast error, with the offending type.
        if (!py::isinstance<py::str>(item))
            throw py::cast_error("Unable to cast Python instance of type " +
                                 py::str(py::type::of(item)).cast<std::string>() +
                                 " to C++ type '?' (#define PYBIND11_DETAILED_ERROR_MESSAGES or "
                                 "compile in debug mode for details)");
        strings.push_back(item.cast<std::string>());
    }
    // Filled in a second loop, once strings has stopped growing: a push_back that reallocates
    // moves the strings, and a short one keeps its characters inside the object, so pointers taken
    // earlier would dangle.
    std::vector<const char*> pointers;
    for (const std::string& s : strings)
        pointers.push_back(s.c_str());
    Progress p(progress);
    p.check(zova_file_concat_progress(static_cast<uint32_t>(pointers.size()), pointers.data(),
                                      outPath.c_str(), p.callback(), p.user_data()));
}

uint32_t split(const std::string& path, float splitLength, const std::string& outDir,
               const py::object& progress, int64_t threads) {
    const zova::ScopedThreadCount count(thread_count(threads));
    // Written by the tool through the pointer and returned only if check() does not throw, so a
    // failed or cancelled split never reports a count.
    uint32_t pieces = 0;
    Progress p(progress);
    p.check(zova_file_split_progress(path.c_str(), outDir.c_str(), &pieces, splitLength,
                                     p.callback(), p.user_data()));
    return pieces;
}

void upgrade(const std::string& path, const std::string& outPath, const py::object& progress,
             int64_t threads) {
    const zova::ScopedThreadCount count(thread_count(threads));
    Progress p(progress);
    p.check(zova_file_upgrade_progress(path.c_str(), outPath.c_str(), p.callback(), p.user_data()));
}

void transcode(const std::string& path, uint32_t gopSize, const std::string& motionVectors,
               float vqRangeCutoff, uint32_t vqMaxCentroids, const std::string& outPath,
               const py::object& progress, int64_t threads) {
    // The parameters are checked before the thread count is looked at, so with both wrong the
    // parameter error is the one raised.
    const ZOVAencodingParams params =
        encoding_params(gopSize, motionVectors, vqRangeCutoff, vqMaxCentroids,
                        "Max centroids must be in the range [0, 255]");
    const zova::ScopedThreadCount count(thread_count(threads));
    Progress p(progress);
    p.check(zova_file_transcode_progress(path.c_str(), params, outPath.c_str(), p.callback(),
                                         p.user_data()));
}

void resample(const std::string& path, uint64_t width, uint64_t height, uint64_t depth,
              float alphaCutoff, const std::string& outPath, const py::object& progress,
              int64_t threads) {
    // Sizes are in voxels, with the same limit and message as the encoder class. Size is checked
    // before alphaCutoff, and a cutoff of 0.0 is accepted while 1.0 is refused.
    check_dimensions(width, height, depth, 0xFFFFFE00u,
                     "Frame dimensions are too large for 32-bit indexing");
    // Written so that NaN is refused too.
    if (!(alphaCutoff >= 0.0f && alphaCutoff < 1.0f))
        throw std::invalid_argument("alphaCutoff must be in the range [0.0, 1.0)");
    const zova::ScopedThreadCount count(thread_count(threads));
    Progress p(progress);
    p.check(zova_file_resample_progress(path.c_str(), width, height, depth, outPath.c_str(),
                                        alphaCutoff, p.callback(), p.user_data()));
}

py::dict get_metadata(const std::string& path) {
    // Left uninitialised, so no field may be read until check_status has let a successful read
    // through.
    ZOVAmetadata m;
    // Version 1.0 files too, as every reader of this module takes them.
    check_status(zova::read_file_metadata(path.c_str(), &m, true));
    py::dict metadata;
    metadata["width"] = m.width;
    metadata["height"] = m.height;
    metadata["depth"] = m.depth;
    // Python floats are doubles, so the stored float shows its exact value: a rate of 29.97 reads
    // back as about 29.9699993.
    metadata["framerate"] = static_cast<double>(m.framerate);
    metadata["frameCount"] = m.frameCount;
    metadata["duration"] = static_cast<double>(m.duration);
    metadata["audioParams"] = audio_params_dict(m.audioParams);
    metadata["audioFrames"] = m.audioFrames;
    metadata["encodingParams"] = encoding_params_dict(m.encodingParams);
    return metadata;
}

void dump(const std::string& path, const std::string& outDir, const py::object& progress,
          int64_t threads) {
    const zova::ScopedThreadCount count(thread_count(threads));
    Progress p(progress);
    p.check(zova_file_dump_progress(path.c_str(), outDir.c_str(), p.callback(), p.user_data()));
}

}  // namespace

void bind_file_tools(py::module_& m) {
    // Whatever follows py::kw_only() must be passed by name, here and in the functions below, so
    // progress and threads cannot be taken for a path or a size.
    m.def("concat", &concat, "Concatenates multiple ZOVA files togethers", py::arg("paths"),
          py::arg("outPath"), py::kw_only(), py::arg("progress") = py::none(),
          py::arg("threads") = 0, py::call_guard<CallLog>());
    m.def("split", &split, "Splits an ZOVA file into multiple files of the specified duration",
          py::arg("path"), py::arg("splitLength"), py::arg("outDir"), py::kw_only(),
          py::arg("progress") = py::none(), py::arg("threads") = 0, py::call_guard<CallLog>());
    m.def("upgrade", &upgrade, "Upgrades an ZOVA file from the previous version to the current one",
          py::arg("path"), py::arg("outPath"), py::kw_only(), py::arg("progress") = py::none(),
          py::arg("threads") = 0, py::call_guard<CallLog>());
    // outPath has no default although it follows defaulted arguments: a caller who leaves any of
    // those out must pass it by name. The py::arg order has to match the C++ parameter order.
    m.def("transcode", &transcode, "Transcodes an ZOVA file using new encoding parameters",
          py::arg("path"), py::arg("gopSize") = 30u, py::arg("motionVectors") = "fast",
          py::arg("vqRangeCutoff") = 0.05f, py::arg("vqMaxCentroids") = 255u, py::arg("outPath"),
          py::kw_only(), py::arg("progress") = py::none(), py::arg("threads") = 0,
          py::call_guard<CallLog>());
    // As in transcode, a caller who relies on the default alphaCutoff has to name outPath.
    m.def("resample", &resample, "Resizes an ZOVA file to the given dimensions", py::arg("path"),
          py::arg("width"), py::arg("height"), py::arg("depth"), py::arg("alphaCutoff") = 0.25f,
          py::arg("outPath"), py::kw_only(), py::arg("progress") = py::none(),
          py::arg("threads") = 0, py::call_guard<CallLog>());
    m.def("get_metadata", &get_metadata, "Returns the metadata of an ZOVA file as a dictionary",
          py::arg("path"), py::call_guard<CallLog>());
    m.def("dump", &dump,
          "Dump each frame of an ZOVA file to an output directory using ZOVAframe.save()",
          py::arg("path"), py::arg("outDir"), py::kw_only(), py::arg("progress") = py::none(),
          py::arg("threads") = 0, py::call_guard<CallLog>());
}

}  // namespace zovapy
