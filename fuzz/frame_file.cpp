// Single-frame file reader: any byte string as the contents of a file.
#include <zova/frame.h>

#include <cstring>

#include "container/frame_file.hpp"
#include "fuzz_support.hpp"

// Loads the input as a frame file and aborts if a rejected input leaves the frame anything but all
// zero, or an accepted one has an inconsistent map or a partial alpha.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOVAframe frame;
    if (zova::frame_load_from_memory(data, size, &frame) != ZOVA_SUCCESS) {
        const ZOVAframe zero{};
        FUZZ_CHECK(std::memcmp(&frame, &zero, sizeof(frame)) == 0);
        return 0;
    }
    uint32_t numBricks;
    // Reading the brick count at byte 12 relies on the load having succeeded.
    std::memcpy(&numBricks, data + 12, 4);
    zova_fuzz::check_decoded_map(frame, numBricks);
    for (uint32_t s = 0; s < numBricks; s++)
        zova_fuzz::check_filled_alpha(frame.bricks[s]);
    zova_frame_destroy(&frame);
    return 0;
}
