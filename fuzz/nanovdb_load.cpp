// NanoVDB loader: any byte string as the contents of a .nvdb file, read
// through a box around the grid origin.
#include <zova/nanovdb.h>

#include <cstring>

#include "fuzz_support.hpp"
#include "nanovdb/nvdb_load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const zova::nvdb::LoadPlan plan = [] {
        zova::nvdb::LoadPlan p{};
        const ZOVAboundingBox box{-64, -64, -64, 63, 63, 63};
        FUZZ_CHECK(zova::nvdb::plan_load(box, 0, 1, 2, &p) == ZOVA_SUCCESS);
        return p;
    }();
    ZOVAframe frame;
    if (zova::nvdb::load_from_memory(data, size, plan, &frame) != ZOVA_SUCCESS) {
        const ZOVAframe zero{};
        FUZZ_CHECK(std::memcmp(&frame, &zero, sizeof(frame)) == 0);
        return 0;
    }
    FUZZ_CHECK(frame.width == 16 && frame.height == 16 && frame.depth == 16);
    // Every stored voxel is a filled voxel of alpha 255 or empty, and every
    // stored brick holds one.
    for (uint32_t c = 0; c < 16u * 16u * 16u; c++) {
        if (frame.map[c] == ZOVA_BRICK_IDX_EMPTY)
            continue;
        FUZZ_CHECK(frame.map[c] < frame.bricksCap);
        const ZOVAbrick& brick = frame.bricks[frame.map[c]];
        zova_fuzz::check_filled_alpha(brick);
        FUZZ_CHECK(zova_brick_get_num_voxels(&brick) > 0);
    }
    zova_frame_destroy(&frame);
    return 0;
}
