// The zova_encoder_py extension module. pybind11's module entry refuses to
// import into an interpreter version other than the one it was built for.
#include <pybind11/pybind11.h>

#include "call_log.hpp"
#include "decoder.hpp"
#include "encoder.hpp"
#include "file_tools.hpp"
#include "frame.hpp"
#include "frame_out.hpp"
#include "status.hpp"

PYBIND11_MODULE(zova_encoder_py, m) {
    m.doc() = "ZOVA";
    // Registration order is part of the module's interface.
    zovapy::bind_frame(m);
    zovapy::bind_frame_edit(m);
    zovapy::bind_frame_load(m);
    zovapy::bind_frame_from_numpy(m);
    zovapy::bind_frame_from_nvdb(m);
    zovapy::bind_encoder(m);
    zovapy::bind_file_tools(m);
    zovapy::bind_frame_out(m);
    zovapy::bind_frame_from_points(m);
    zovapy::bind_decoder(m);
    zovapy::bind_status(m);
    zovapy::bind_log_handler(m);
}
