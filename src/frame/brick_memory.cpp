#include "frame/brick_memory.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zova {

namespace {

constexpr uint64_t kHugePage = uint64_t{2} << 20;
// Larger blocks go straight back to the system rather than idle in the cache.
constexpr uint64_t kMaxCachedBytes = uint64_t{64} << 20;

// The one cached block; its first 8 bytes hold its size while it waits here.
std::atomic<void*> g_cachedBlock{nullptr};

uint64_t bytes_of(uint64_t count) {
    return count > SIZE_MAX / sizeof(ZOVAbrick) ? 0 : (count ? count : 1) * sizeof(ZOVAbrick);
}

uint64_t huge_rounded(uint64_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

void* take_cached(uint64_t rounded) {
    void* block = g_cachedBlock.exchange(nullptr);
    if (block == nullptr)
        return nullptr;
    uint64_t size;
    std::memcpy(&size, block, sizeof(size));
    // Reuse only a block that fits without wasting more than it holds.
    if (size >= rounded && size <= 2 * rounded)
        return block;
    std::free(block);
    return nullptr;
}

}  // namespace

ZOVAbrick* allocate_bricks(uint64_t count) {
    const uint64_t bytes = bytes_of(count);
    if (bytes == 0)
        return nullptr;
    if (bytes < kHugePage)
        return static_cast<ZOVAbrick*>(std::malloc(bytes));
    const uint64_t rounded = huge_rounded(bytes);
    if (void* cached = take_cached(rounded))
        return static_cast<ZOVAbrick*>(cached);
    void* block = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
    if (block != nullptr)
        madvise(block, rounded, MADV_HUGEPAGE);  // only advice: failure changes nothing
#endif
    return static_cast<ZOVAbrick*>(block);
}

ZOVAbrick* reallocate_bricks(ZOVAbrick* bricks, uint64_t oldCount, uint64_t newCount) {
    const uint64_t bytes = bytes_of(newCount);
    if (bytes == 0)
        return nullptr;
    if (bytes < kHugePage && bytes_of(oldCount) < kHugePage)
        return static_cast<ZOVAbrick*>(std::realloc(bricks, bytes));
    ZOVAbrick* grown = allocate_bricks(newCount);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, bricks, bytes_of(oldCount < newCount ? oldCount : newCount));
    free_bricks(bricks, oldCount);
    return grown;
}

void free_bricks(ZOVAbrick* bricks, uint64_t count) {
    if (bricks == nullptr)
        return;
    const uint64_t bytes = bytes_of(count);
    if (bytes < kHugePage || huge_rounded(bytes) > kMaxCachedBytes) {
        std::free(bricks);
        return;
    }
    const uint64_t size = huge_rounded(bytes);
    std::memcpy(bricks, &size, sizeof(size));
    std::free(g_cachedBlock.exchange(bricks));
}

}  // namespace zova
