// Resampling a frame to new dimensions, one axis at a time (X, Y, Z), each
// pass a 4-tap filter on occupancy and colour together, one task per layer of
// output bricks. Built with floating-point contraction off (see the
// root CMakeLists.txt) so that the sums are the same on every compiler.
//
// A layer's output bricks look only at the source bricks that its taps reach;
// when none of them holds a slot the output brick is left empty without
// filtering, and since every tap is examined the skip never changes a voxel.
#include <zova/frame.h>

#include <cstdint>
#include <cstring>

#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "frame/map_walk.hpp"
#include "frame/resample_taps.hpp"
#include "frame/slice_occupancy.hpp"

namespace {

constexpr uint32_t kLayerVoxels = ZOVA_BRICK_SIZE;
// Distinct source bricks the 8 x 4 taps of one layer can reach.
constexpr uint32_t kMaxLayerSources = kLayerVoxels * zova::kResampleTaps;

// Brick-local strides of the pass axis and of the two axes across it, in map
// order (u inner, v outer).
struct AxisLayout {
    uint32_t along, u, v;  // axis numbers
    uint32_t strideAlong, strideU, strideV;
};

constexpr AxisLayout kLayouts[3] = {
    {0, 1, 2, 1, 8, 64},  // X: lines run along x, across y then z
    {1, 0, 2, 8, 1, 64},  // Y
    {2, 0, 1, 64, 1, 8},  // Z
};

uint32_t dim(const ZOVAframe* f, uint32_t axis) {
    return axis == 0 ? f->width : axis == 1 ? f->height : f->depth;
}

struct LayerItem {
    const ZOVAframe* src;
    ZOVAframe* out;
    const zova::ResampleTaps* taps;
    ZOVAmutex* mutex;
    ZOVAerror* status;
    uint32_t axis;
    uint32_t layer;
    float alphaCutoff;
};

// Which source bricks the layer's taps reach, and where each tap reads.
struct LayerPlan {
    uint32_t sources = 0;
    uint32_t sourceBrick[kMaxLayerSources];                // along the axis, each once
    int32_t tapSource[kLayerVoxels][zova::kResampleTaps];  // index into sourceBrick, or -1
    uint32_t tapLocal[kLayerVoxels][zova::kResampleTaps];  // brick-local position along the axis
    const float* weights;                                  // of output voxel 8 * layer
    // With at most 8 sources, the lines of a cross position concatenate into
    // one 64-bit span (source j at bits 8j to 8j + 7), and tapSpan[t] marks
    // the span bits of output voxel t's taps.
    bool spans;
    uint64_t tapSpan[kLayerVoxels];
};

void plan_layer(const zova::ResampleTaps& taps, uint64_t oldSize, uint32_t layer, LayerPlan* plan) {
    const uint64_t o0 = uint64_t{layer} * kLayerVoxels;
    plan->weights = &taps.weights[o0 * zova::kResampleTaps];
    for (uint32_t t = 0; t < kLayerVoxels; t++)
        for (uint32_t k = 0; k < zova::kResampleTaps; k++) {
            const int64_t s = taps.first[o0 + t] + k;
            plan->tapSource[t][k] = -1;
            if (s < 0 || static_cast<uint64_t>(s) >= oldSize)
                continue;
            const auto brick = static_cast<uint32_t>(s / ZOVA_BRICK_SIZE);
            plan->tapLocal[t][k] = static_cast<uint32_t>(s % ZOVA_BRICK_SIZE);
            uint32_t j = 0;
            while (j < plan->sources && plan->sourceBrick[j] != brick)
                j++;
            if (j == plan->sources)
                plan->sourceBrick[plan->sources++] = brick;
            plan->tapSource[t][k] = static_cast<int32_t>(j);
        }
    plan->spans = plan->sources <= 64 / ZOVA_BRICK_SIZE;
    for (uint32_t t = 0; t < kLayerVoxels && plan->spans; t++) {
        plan->tapSpan[t] = 0;
        for (uint32_t k = 0; k < zova::kResampleTaps; k++)
            if (plan->tapSource[t][k] >= 0)
                plan->tapSpan[t] |= uint64_t{1}
                                    << (8 * plan->tapSource[t][k] + plan->tapLocal[t][k]);
    }
}

uint32_t channel_of(float sum, float weight) {
    // Rounded half away from zero (exact in double for any float); the
    // weights are not negative apart from rounding, so only a stray ulp can
    // fall outside the byte range.
    const float c = sum / weight;
    if (!(c > 0.0f))
        return 0;
    const double rounded = static_cast<double>(c) + 0.5;
    return rounded >= 255.0 ? 255u : static_cast<uint32_t>(rounded);
}

// Bit l of lines[q] is set when voxel l along line q (u = q mod 8, v = q / 8
// across the axis) is filled, built from one occupancy word per z slice.
void line_masks(const ZOVAbrick& brick, uint32_t axis, uint8_t lines[64]) {
    uint64_t slice[ZOVA_BRICK_SIZE];  // bit x + 8y of slice z: voxel (x, y, z) filled
    for (uint32_t z = 0; z < ZOVA_BRICK_SIZE; z++)
        slice[z] = zova::slice_occupancy(&brick.voxels[64 * z]);
    for (uint32_t q = 0; q < 64; q++) {
        const uint32_t u = q & 7, v = q >> 3;
        uint32_t bits = 0;
        if (axis == 0) {
            bits = static_cast<uint32_t>(slice[v] >> (8 * u) & 0xFF);
        } else if (axis == 1) {
            // Gathers bits 0, 8, .., 56 into one byte.
            bits = static_cast<uint32_t>(
                ((slice[v] >> u & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
        } else {
            for (uint32_t l = 0; l < ZOVA_BRICK_SIZE; l++)
                bits |= static_cast<uint32_t>(slice[l] >> q & 1u) << l;
        }
        lines[q] = static_cast<uint8_t>(bits);
    }
}

// Filters one output brick from the source bricks of its layer (null where
// empty). Returns whether any voxel was filled.
bool filter_brick(const LayerPlan& plan, const AxisLayout& lay, const ZOVAbrick* const* sources,
                  float alphaCutoff, ZOVAbrick* out) {
    uint8_t lines[kMaxLayerSources][64];
    for (uint32_t j = 0; j < plan.sources; j++) {
        if (sources[j] != nullptr)
            line_masks(*sources[j], lay.along, lines[j]);
        else
            std::memset(lines[j], 0, sizeof(lines[j]));
    }
    std::memset(out, 0, sizeof(*out));
    bool any = false;
    for (uint32_t q = 0; q < 64; q++) {
        uint64_t span = 0;
        for (uint32_t j = 0; j < plan.sources; j++)
            span |= plan.spans ? uint64_t{lines[j][q]} << 8 * j : lines[j][q];
        if (span == 0)
            continue;
        const uint32_t base = (q & 7) * lay.strideU + (q >> 3) * lay.strideV;
        for (uint32_t t = 0; t < kLayerVoxels; t++) {
            if (plan.spans && (span & plan.tapSpan[t]) == 0)
                continue;  // no filled tap: stays empty whatever the cutoff
            const float* w = &plan.weights[t * zova::kResampleTaps];
            float W = 0.0f, R = 0.0f, G = 0.0f, B = 0.0f;
            for (uint32_t k = 0; k < zova::kResampleTaps; k++) {
                const int32_t j = plan.tapSource[t][k];
                if (j < 0 || (lines[j][q] >> plan.tapLocal[t][k] & 1u) == 0)
                    continue;
                const uint32_t v = sources[j]->voxels[base + plan.tapLocal[t][k] * lay.strideAlong];
                W += w[k];
                R += w[k] * static_cast<float>(v >> 24);
                G += w[k] * static_cast<float>(v >> 16 & 0xFF);
                B += w[k] * static_cast<float>(v >> 8 & 0xFF);
            }
            // Filled only with a positive weight: a cutoff below zero must not
            // fill voxels that no filled tap reaches.
            if (!(W > 0.0f && W > alphaCutoff))
                continue;
            out->voxels[base + t * lay.strideAlong] = channel_of(R, W) << 24 |
                                                      channel_of(G, W) << 16 |
                                                      channel_of(B, W) << 8 | ZOVA_VOXEL_ALPHA_MASK;
            any = true;
        }
    }
    return any;
}

// Filtered bricks waiting for the output frame's mutex: a few are stored per
// lock so that the workers do not queue on it for every brick.
struct PendingBricks {
    static constexpr uint32_t kCapacity = 8;
    ZOVAbrick bricks[kCapacity];
    uint32_t at[kCapacity][3];
    uint32_t count = 0;

    ZOVAerror flush(ZOVAframe* out, ZOVAmutex* mutex) {
        if (count == 0)
            return ZOVA_SUCCESS;
        ZOVA_TRY(zova_mutex_lock(mutex));
        ZOVAerror status = ZOVA_SUCCESS;
        for (uint32_t i = 0; i < count && status == ZOVA_SUCCESS; i++)
            status = zova_frame_set_brick(out, at[i][0], at[i][1], at[i][2], &bricks[i]);
        const ZOVAerror unlocked = zova_mutex_unlock(mutex);
        count = 0;
        return status != ZOVA_SUCCESS ? status : unlocked;
    }
};

void resample_layer(const void* arg) {
    const LayerItem& item = *static_cast<const LayerItem*>(arg);
    const AxisLayout& lay = kLayouts[item.axis];
    LayerPlan plan;
    plan_layer(*item.taps, uint64_t{dim(item.src, item.axis)} * ZOVA_BRICK_SIZE, item.layer, &plan);
    const uint32_t uBricks = dim(item.src, lay.u), vBricks = dim(item.src, lay.v);
    PendingBricks pending;
    ZOVAerror status = ZOVA_SUCCESS;
    for (uint32_t cv = 0; cv < vBricks && status == ZOVA_SUCCESS; cv++)
        for (uint32_t cu = 0; cu < uBricks && status == ZOVA_SUCCESS; cu++) {
            uint32_t at[3];
            at[lay.u] = cu;
            at[lay.v] = cv;
            const ZOVAbrick* sources[kMaxLayerSources];
            bool reached = false;
            for (uint32_t j = 0; j < plan.sources; j++) {
                at[lay.along] = plan.sourceBrick[j];
                sources[j] = zova_frame_get_brick(item.src, at[0], at[1], at[2]);
                reached |= sources[j] != nullptr;
            }
            if (!reached)
                continue;
            if (!filter_brick(plan, lay, sources, item.alphaCutoff, &pending.bricks[pending.count]))
                continue;
            at[lay.along] = item.layer;
            std::memcpy(pending.at[pending.count++], at, sizeof(at));
            if (pending.count == PendingBricks::kCapacity)
                status = pending.flush(item.out, item.mutex);
        }
    if (status == ZOVA_SUCCESS)
        status = pending.flush(item.out, item.mutex);
    *item.status = status;
}

// One pass along `axis` from `src` into `out` (created here, destroyed again
// on failure).
ZOVAerror resample_pass(const ZOVAframe* src, uint32_t axis, uint32_t newBricks, float alphaCutoff,
                        ZOVAthreadPool* pool, ZOVAmutex* mutex, ZOVAframe* out) {
    zova::ResampleTaps taps;
    if (!zova::build_resample_taps(uint64_t{dim(src, axis)} * ZOVA_BRICK_SIZE,
                                   uint64_t{newBricks} * ZOVA_BRICK_SIZE, &taps))
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                          "failed to allocate memory for resampling weights");
    auto statuses = zova::allocate_array<ZOVAerror>(newBricks);
    if (!statuses)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                          "failed to allocate memory for resampling weights");
    uint32_t dims[3] = {src->width, src->height, src->depth};
    dims[axis] = newBricks;
    const uint64_t cells = zova::cell_count(dims[0], dims[1], dims[2]);
    ZOVA_TRY(zova_frame_create_preallocated(out, dims[0], dims[1], dims[2],
                                            static_cast<uint32_t>(cells < 256 ? cells : 256), 1));
    ZOVAerror status = ZOVA_SUCCESS;
    for (uint32_t i = 0; i < newBricks && status == ZOVA_SUCCESS; i++) {
        const LayerItem item{src, out, &taps, mutex, &statuses[i], axis, i, alphaCutoff};
        status = zova::add_task(pool, resample_layer, item);
    }
    const ZOVAerror waited = zova::wait_tasks(pool);
    if (status == ZOVA_SUCCESS)
        status = waited;
    for (uint32_t i = 0; i < newBricks && status == ZOVA_SUCCESS; i++)
        status = statuses[i];
    if (status != ZOVA_SUCCESS)
        zova_frame_destroy(out);
    return status;
}

struct OwnedFrame {
    ZOVAframe f{};
    OwnedFrame() = default;
    OwnedFrame(const OwnedFrame&) = delete;
    OwnedFrame& operator=(const OwnedFrame&) = delete;
    ~OwnedFrame() { zova_frame_destroy(&f); }
};

struct OwnedMutex {
    ZOVAmutex m{};
    bool live = false;
    OwnedMutex() = default;
    OwnedMutex(const OwnedMutex&) = delete;
    OwnedMutex& operator=(const OwnedMutex&) = delete;
    ~OwnedMutex() {
        if (live)
            zova_mutex_destroy(&m);
    }
};

}  // namespace

extern "C" {

ZOVAerror zova_frame_resampled(const ZOVAframe* src, int32_t width, int32_t height, int32_t depth,
                               ZOVAframe* out, float alphaCutoff) {
    if (width < 0 || height < 0 || depth < 0)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "resampled frame dimensions are negative");
    if (zova::cell_count(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                         static_cast<uint32_t>(depth)) >= zova::kMaxCells)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                          "resampled frame has 2^32 or more brick cells, too large for 32-bit "
                          "indexing");
    // Declared before the pool, so the pool's workers are gone before it is destroyed.
    OwnedMutex mutex;
    OwnedFrame alongX, alongY, result;
    zova::ScopedPool pool;
    if (const ZOVAerror status = zova::create_task_pool(&pool.pool, 0))
        return zova::fail(status, "failed to create resampling thread pool");
    if (const ZOVAerror status = zova_mutex_init(&mutex.m))
        return zova::fail(status, "failed to create resampling mutex");
    mutex.live = true;

    if (const ZOVAerror status = resample_pass(src, 0, static_cast<uint32_t>(width), alphaCutoff,
                                               pool.pool, &mutex.m, &alongX.f))
        return zova::fail(status, "failed to resample along X axis");
    if (const ZOVAerror status = resample_pass(&alongX.f, 1, static_cast<uint32_t>(height),
                                               alphaCutoff, pool.pool, &mutex.m, &alongY.f))
        return zova::fail(status, "failed to resample along Y axis");
    if (const ZOVAerror status = resample_pass(&alongY.f, 2, static_cast<uint32_t>(depth),
                                               alphaCutoff, pool.pool, &mutex.m, &result.f))
        return zova::fail(status, "failed to resample along Z axis");
    *out = result.f;
    result.f = ZOVAframe{};
    return ZOVA_SUCCESS;
}

}  // extern "C"
