// Cache hints for whole bricks, read ahead by the encoder and written ahead
// by the decoder.
#include "container/frame_payload.hpp"

namespace zova {
namespace {

constexpr uint32_t kCacheLine = 64;

}  // namespace

void prefetch_brick(const ZOVAbrick* brick) {
    const auto* bytes = reinterpret_cast<const char*>(brick->voxels);
    for (uint32_t line = 0; line < sizeof(ZOVAbrick); line += kCacheLine)
        __builtin_prefetch(bytes + line);
}

void prefetch_brick_for_writing(ZOVAbrick* brick) {
    auto* bytes = reinterpret_cast<char*>(brick->voxels);
    for (uint32_t line = 0; line < sizeof(ZOVAbrick); line += kCacheLine)
        __builtin_prefetch(bytes + line, 1);
}

}  // namespace zova
