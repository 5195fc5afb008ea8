// zova decode FILE --gpu [--check]: decodes every frame on the GPU and, with
// --check, compares each one word for word with the CPU decoder.
#include <zova/gpu.h>
#include <zova/reader.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "container/reader.hpp"
#include "open_reader.hpp"

#ifndef ZOVA_WEBGPU_LIBRARY
#define ZOVA_WEBGPU_LIBRARY ""
#endif

int cmd_gpu_decode(const char* path, bool check);

namespace {

using Clock = std::chrono::steady_clock;

// The clock is a steady one, so setting the system time during a run cannot distort the result.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The GPU context, a reader for the file and a GPU decoder over the reader's
// records, released in reverse order.
struct Session {
    // Members are destroyed after the destructor's body has run, so the reader outlives the GPU
    // decoder that was created over its records.
    zova_cli::ReaderHandle cpu;
    uint64_t frameCount = 0;
    ZOVAgpuDecoder gpu{};
    // Each flag is set only once its step has succeeded, so the destructor undoes just the steps
    // that were completed.
    bool gpuUp = false, gpuOpen = false;
    ~Session() {
        if (gpuOpen)
            zova_gpu_decoder_destroy(&gpu);
        if (gpuUp)
            zova_gpu_quit();
    }
};

// A false return can leave the session partly open. The caller needs no cleanup of its own,
// because the destructor reads the flags.
bool open_session(const char* path, Session* s) {
    s->cpu = zova_cli::open_reader(path);
    if (!s->cpu)
        return false;
    s->frameCount = zova_cli::reader_info(s->cpu.get()).frameCount;
    // Borrowed from the reader, not owned: the GPU decoder is created over it, so s->cpu must not
    // be replaced while that decoder exists.
    ZOVAdecoder* records = s->cpu->reader.current();
    if (records == nullptr) {
        std::fprintf(stderr,
                     "zova: the GPU decodes version 1.1 files; `zova upgrade` rewrites %s as one\n",
                     path);
        return false;
    }
    zova_gpu_set_library_path(ZOVA_WEBGPU_LIBRARY[0] != '\0' ? ZOVA_WEBGPU_LIBRARY : nullptr);
    ZOVAerror status = zova_gpu_init(nullptr, nullptr);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: no GPU decoding available: %s\n",
                     zova_get_error_string(status));
        return false;
    }
    // Set before the decoder is created, because a failure there returns early and the GPU context
    // must still be shut down.
    s->gpuUp = true;
    status = zova_gpu_decoder_create(&s->gpu, records);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: cannot decode %s on the GPU: %s\n", path,
                     zova_get_error_string(status));
        return false;
    }
    s->gpuOpen = true;
    return true;
}

// A run too short to measure prints a rate of 0.0 instead of dividing by zero.
void print_speed(const char* who, uint32_t frames, double seconds) {
    std::printf("%s %u frames in %.3f s, %.1f frames per second\n", who, frames, seconds,
                seconds > 0 ? frames / seconds : 0.0);
}

// The first cell whose map entry or voxel words differ, as a message.
bool report_difference(uint64_t k, const ZOVAframe& cpu, const ZOVAframe& gpu) {
    // The first factor is widened so that the whole product is computed in 64 bits. The count
    // comes from the CPU frame alone, so both frames must have the same dimensions.
    const uint64_t cells = uint64_t{cpu.width} * cpu.height * cpu.depth;
    for (uint64_t m = 0; m < cells; m++) {
        if (cpu.map[m] != gpu.map[m]) {
            std::fprintf(stderr,
                         "zova: frame %llu differs from the CPU decoder at cell %llu: brick index "
                         "%u on the CPU, %u on the GPU\n",
                         static_cast<unsigned long long>(k), static_cast<unsigned long long>(m),
                         cpu.map[m], gpu.map[m]);
            return true;
        }
        // The map entries are known to be equal here, so testing one covers both. An empty cell
        // has no brick, and its marker must not be used as an index.
        if (cpu.map[m] == ZOVA_BRICK_IDX_EMPTY)
            continue;
        // The same index is looked up in each frame's own brick array.
        const uint32_t* a = cpu.bricks[cpu.map[m]].voxels;
        const uint32_t* b = gpu.bricks[gpu.map[m]].voxels;
        for (uint32_t v = 0; v < ZOVA_BRICK_LEN; v++) {
            if (a[v] != b[v]) {
                std::fprintf(stderr,
                             "zova: frame %llu differs from the CPU decoder at cell %llu, voxel "
                             "%u: %08x on the CPU, %08x on the GPU\n",
                             static_cast<unsigned long long>(k), static_cast<unsigned long long>(m),
                             v, a[v], b[v]);
                return true;
            }
        }
    }
    return false;
}

// Times the whole loop with no read-back or comparison inside it. The result is written only when
// every frame decoded, so after a failure the caller must not use it.
bool gpu_pass(Session* s, double* seconds) {
    const Clock::time_point start = Clock::now();
    for (uint64_t k = 0; k < s->frameCount; k++) {
        const ZOVAerror status = zova_gpu_decoder_decode_frame(&s->gpu, k);
        if (status != ZOVA_SUCCESS) {
            std::fprintf(stderr, "zova: frame %llu does not decode on the GPU: %s\n",
                         static_cast<unsigned long long>(k), zova_get_error_string(status));
            return false;
        }
    }
    *seconds = seconds_since(start);
    return true;
}

// Decodes every frame on the CPU; with `compare`, also on the GPU, read back
// and compared. Only the CPU decoding is timed.
bool cpu_pass(Session* s, bool compare, double* seconds) {
    bool ok = true;
    *seconds = 0;
    // The loop ends at the first frame that differs or fails on the GPU, so at most one such
    // message is printed.
    for (uint64_t k = 0; k < s->frameCount && ok; k++) {
        // The reader hands out this pointer and nothing here frees it, unlike the GPU copy below.
        const ZOVAframe* frame = nullptr;
        const Clock::time_point start = Clock::now();
        const ZOVAerror status = zova_reader_decode_frame(s->cpu.get(), k, &frame);
        *seconds += seconds_since(start);
        if (status != ZOVA_SUCCESS) {
            std::fprintf(stderr, "zova: frame %llu does not decode: %s\n",
                         static_cast<unsigned long long>(k), zova_get_error_string(status));
            return false;
        }
        if (compare) {
            // Starts zeroed because it is destroyed at the end of the block on every path,
            // including those where decoding or reading back failed and never filled it.
            ZOVAframe gpu{};
            ZOVAerror gpuStatus = zova_gpu_decoder_decode_frame(&s->gpu, k);
            // Read back only after a successful decode, so the status reported is that of the
            // first step to fail.
            if (gpuStatus == ZOVA_SUCCESS)
                gpuStatus = zova_gpu_decoder_read_frame(&s->gpu, &gpu);
            if (gpuStatus != ZOVA_SUCCESS) {
                std::fprintf(stderr, "zova: frame %llu does not decode on the GPU: %s\n",
                             static_cast<unsigned long long>(k), zova_get_error_string(gpuStatus));
                ok = false;
            } else {
                ok = !report_difference(k, *frame, gpu);
            }
            zova_frame_destroy(&gpu);
        }
    }
    return ok;
}

}  // namespace

int cmd_gpu_decode(const char* path, bool check) {
    // Lives on the stack, so each return below releases the decoder, the GPU context and the
    // reader.
    Session s;
    if (!open_session(path, &s))
        return 1;
    // Narrowed for printing only; the passes loop over the 64-bit count in the session.
    const auto frames = static_cast<uint32_t>(s.frameCount);
    double gpuSeconds = 0;
    double cpuSeconds = 0;
    // With --check the GPU decodes each frame a second time in cpu_pass, which keeps the read-back
    // and comparison out of the speed printed here.
    if (!gpu_pass(&s, &gpuSeconds))
        return 1;
    print_speed("gpu decoded:", frames, gpuSeconds);
    if (!cpu_pass(&s, check, &cpuSeconds))
        return 1;
    print_speed("cpu decoded:", frames, cpuSeconds);
    if (check)
        std::printf("check:       ok, every frame matches the CPU decoder word for word\n");
    return 0;
}
