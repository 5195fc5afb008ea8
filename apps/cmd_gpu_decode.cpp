// zova decode FILE --gpu [--check]: decodes every frame on the GPU and, with
// --check, compares each one word for word with the CPU decoder.
#include <zova/decoder.h>
#include <zova/gpu.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#ifndef ZOVA_WEBGPU_LIBRARY
#define ZOVA_WEBGPU_LIBRARY ""
#endif

int cmd_gpu_decode(const char* path, bool check);

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The GPU context, a CPU decoder for the file and a GPU decoder over it,
// released in reverse order.
struct Session {
    ZOVAdecoder cpu{};
    ZOVAgpuDecoder gpu{};
    bool cpuOpen = false, gpuUp = false, gpuOpen = false;
    ~Session() {
        if (gpuOpen)
            zova_gpu_decoder_destroy(&gpu);
        if (gpuUp)
            zova_gpu_quit();
        if (cpuOpen)
            zova_decoder_destroy(&cpu);
    }
};

bool open_session(const char* path, Session* s) {
    ZOVAerror status = zova_decoder_create_from_file(&s->cpu, path);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: cannot open %s: %s\n", path, zova_get_error_string(status));
        return false;
    }
    s->cpuOpen = true;
    zova_gpu_set_library_path(ZOVA_WEBGPU_LIBRARY[0] != '\0' ? ZOVA_WEBGPU_LIBRARY : nullptr);
    status = zova_gpu_init(nullptr, nullptr);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: no GPU decoding available: %s\n",
                     zova_get_error_string(status));
        return false;
    }
    s->gpuUp = true;
    status = zova_gpu_decoder_create(&s->gpu, &s->cpu);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: cannot decode %s on the GPU: %s\n", path,
                     zova_get_error_string(status));
        return false;
    }
    s->gpuOpen = true;
    return true;
}

void print_speed(const char* who, uint32_t frames, double seconds) {
    std::printf("%s %u frames in %.3f s, %.1f frames per second\n", who, frames, seconds,
                seconds > 0 ? frames / seconds : 0.0);
}

// The first cell whose map entry or voxel words differ, as a message.
bool report_difference(uint64_t k, const ZOVAframe& cpu, const ZOVAframe& gpu) {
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
        if (cpu.map[m] == ZOVA_BRICK_IDX_EMPTY)
            continue;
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

bool gpu_pass(Session* s, double* seconds) {
    const Clock::time_point start = Clock::now();
    for (uint64_t k = 0; k < s->cpu.common.frameCount; k++) {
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
    ZOVAframe previous{};
    bool ok = true;
    *seconds = 0;
    for (uint64_t k = 0; k < s->cpu.common.frameCount && ok; k++) {
        ZOVAframe frame{};
        const ZOVAframeRef ref{k - 1, &previous};
        const Clock::time_point start = Clock::now();
        const ZOVAerror status = zova_decoder_decode_frame(&s->cpu, k, k > 0 ? 1 : 0, &ref, &frame);
        *seconds += seconds_since(start);
        zova_frame_destroy(&previous);
        if (status != ZOVA_SUCCESS) {
            std::fprintf(stderr, "zova: frame %llu does not decode: %s\n",
                         static_cast<unsigned long long>(k), zova_get_error_string(status));
            return false;
        }
        if (compare) {
            ZOVAframe gpu{};
            ZOVAerror gpuStatus = zova_gpu_decoder_decode_frame(&s->gpu, k);
            if (gpuStatus == ZOVA_SUCCESS)
                gpuStatus = zova_gpu_decoder_read_frame(&s->gpu, &gpu);
            if (gpuStatus != ZOVA_SUCCESS) {
                std::fprintf(stderr, "zova: frame %llu does not decode on the GPU: %s\n",
                             static_cast<unsigned long long>(k), zova_get_error_string(gpuStatus));
                ok = false;
            } else {
                ok = !report_difference(k, frame, gpu);
            }
            zova_frame_destroy(&gpu);
        }
        previous = frame;
    }
    zova_frame_destroy(&previous);
    return ok;
}

}  // namespace

int cmd_gpu_decode(const char* path, bool check) {
    Session s;
    if (!open_session(path, &s))
        return 1;
    const uint32_t frames = s.cpu.common.frameCount;
    double gpuSeconds = 0;
    double cpuSeconds = 0;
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
