// What the GPU frame decoder reports for each status code its shaders write:
// the CPU decoder's lines and status for the same damage, and the browser
// decoder repeats the same texts. Needs no GPU.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu_status_failures.hpp"
#include "support/log_capture.hpp"
#include "support/source_text.hpp"

namespace {

using zova_test::error_line;
using zova_test::output_of;

// Feeds one status word at a time to report_status with the failure table it belongs to, then
// compares the returned status and the captured log. Where a failure has a context, the message
// comes first and the context second: an early end gives "not enough data decoded", then "failed
// to range code decode frame". The words 7 and UINT32_MAX lie past the known codes and must be
// reported like the last one of their table.
TEST(GpuStatusFailures, EachCodeReportsTheCpuDecodersLines) {
    const std::string rangeFailed = error_line("failed to range code decode frame");
    const std::string brickFailed = error_line("error while decoding brick");
    struct Case {
        bool rc;  // else the map status word
        uint32_t word;
        ZOVAerror status;
        std::string log;
    } const cases[] = {
        {true, ZOVA_GPU_RC_STATUS_OK, ZOVA_SUCCESS, ""},
        {true, ZOVA_GPU_RC_STATUS_ZERO_RANGE, ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid frequency table: decoded a symbol of frequency 0") + rangeFailed},
        {true, ZOVA_GPU_RC_STATUS_EARLY_END, ZOVA_ERROR_INVALID_INPUT,
         error_line("not enough data decoded") + rangeFailed},
        {true, ZOVA_GPU_RC_STATUS_OVERRUN, ZOVA_ERROR_INVALID_INPUT,
         error_line("trying to write past end of decompressed buffer") + rangeFailed},
        // No shader writes a larger code; it counts as the last one.
        {true, 7, ZOVA_ERROR_INVALID_INPUT,
         error_line("trying to write past end of decompressed buffer") + rangeFailed},
        {false, ZOVA_GPU_MAP_STATUS_OK, ZOVA_SUCCESS, ""},
        {false, ZOVA_GPU_MAP_STATUS_BRICK_COUNT, ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - given number of bricks did not match contents of map")},
        {false, ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA, ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - not enough data present")},
        {false, ZOVA_GPU_MAP_STATUS_BITMAP, ZOVA_ERROR_INVALID_INPUT,
         error_line(
             "brick bitmap decoding had incorrect number of voxels, possibly corrupted data") +
             brickFailed},
        {false, ZOVA_GPU_MAP_STATUS_CENTROID, ZOVA_ERROR_INVALID_INPUT,
         error_line("out of bounds centroid index") + brickFailed},
        {false, ZOVA_GPU_MAP_STATUS_READ_PAST_END, ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer") + brickFailed},
        {false, UINT32_MAX, ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer") + brickFailed},
    };
    for (const Case& c : cases) {
        // The trace names the kind of word as well as its number, since the two tables number
        // their codes separately and the same number can occur in both.
        SCOPED_TRACE(std::string(c.rc ? "range decoding " : "reconstruction ") +
                     std::to_string(c.word));
        ZOVAerror status = ZOVA_SUCCESS;
        // output_of hands back only the captured text, so the status leaves the lambda through a
        // captured reference.
        const std::string log = output_of([&] {
            status = c.rc ? zova::gpu::report_status(zova::gpu::kRcStatusFailures, c.word)
                          : zova::gpu::report_status(zova::gpu::kMapStatusFailures, c.word);
        });
        EXPECT_EQ(status, c.status);
        // The full text is compared, so a missing, extra or swapped line fails, and the two OK
        // words must print nothing.
        EXPECT_EQ(log, c.log);
    }
}

// The browser's decoder cannot include the messages: it repeats them, and
// must repeat them exactly.
TEST(GpuStatusFailures, BrowserDecoderRepeatsTheTexts) {
    const std::string js = zova_test::source_text("web/zova_file.js") +
                           zova_test::source_text("web/zova_gpu_decoder.js");
    std::vector<const char*> texts = {zova::kPrepareFailed, zova::kPredictiveInIntra.message};
    const auto add = [&](const auto& table) {
        for (const zova::gpu::StatusFailure& entry : table) {
            // Either pointer may be null. A null must not get into the list, because the loop
            // below appends each text to a std::string.
            if (entry.failure != nullptr)
                texts.push_back(entry.failure->message);
            if (entry.context != nullptr)
                texts.push_back(entry.context);
        }
    };
    add(zova::gpu::kRcStatusFailures);
    add(zova::gpu::kMapStatusFailures);
    const zova::PayloadFailures& payload = zova::kVideoFailures;
    // These fields are picked by hand, so a failure added to PayloadFailures is checked against
    // the scripts only once it is listed here.
    for (const zova::Failure& f : {payload.bitmapShort, payload.tooManyBricks, payload.handlesShort,
                                   payload.dataShort, payload.mapMismatch})
        texts.push_back(f.message);
    for (const char* text : texts) {
        // The quotes are part of the search: the scripts must hold the text as one complete
        // single-quoted literal, and a longer message that merely contains it does not match.
        std::string quoted = "'";
        quoted.append(text).append("'");
        EXPECT_NE(js.find(quoted), std::string::npos)
            << "the browser decoder does not say " << quoted;
    }
}

}  // namespace
