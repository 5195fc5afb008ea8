// Dump: every frame of a file saved as a single-frame file of its own.
#include <zova/frame.h>
#include <zova/tools.h>

#include <cstdio>
#include <string>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "tools/frame_stream.hpp"

namespace {

// "<outDir>frame_00000.nvdb" when the directory ends with a separator, else
// with one inserted; directories of any length.
std::string frame_path(const std::string& outDir, uint64_t frame) {
    char name[48];
    std::snprintf(name, sizeof(name), "frame_%05llu.nvdb", static_cast<unsigned long long>(frame));
    const char last = outDir.back();
    return outDir + (last == '/' || last == '\\' ? "" : "/") + name;
}

ZOVAerror dump(const char* path, const char* outDir, zova::ToolProgress& progress) {
    ZOVA_REQUIRE(path);
    ZOVA_REQUIRE(outDir);
    // An empty directory would put the frames at the file system's root.
    if (outDir[0] == '\0')
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "dump needs an output directory");
    zova::Reader reader;
    ZOVA_TRY(reader.open_file(path));
    progress.set_total(reader.info().frameCount);
    const std::string dir(outDir);
    uint64_t index = 0;
    // The first frame that cannot be saved ends the dump; earlier files stay.
    return zova::stream_frames(
        reader, 0, reader.info().frameCount, progress, [&](const ZOVAframe& frame) {
            const ZOVAerror status = zova_frame_save(&frame, frame_path(dir, index++).c_str());
            if (status != ZOVA_SUCCESS)
                zova::log_error("failed to save nvdb frame");
            return status;
        });
}

}  // namespace

extern "C" {

ZOVAerror zova_file_dump_progress(const char* path, const char* outDir,
                                  ZOVAprogressCallback callback, void* userData) {
    zova::ToolProgress progress(callback, userData);
    return dump(path, outDir, progress);
}

ZOVAerror zova_file_dump(const char* path, const char* outDir) {
    return zova_file_dump_progress(path, outDir, nullptr, nullptr);
}

}  // extern "C"
