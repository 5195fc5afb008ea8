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
// A large block starts with a header holding its size; the bricks follow.
constexpr uint64_t kHeader = 64;

constexpr uint64_t kPage = 4096;

// The one cached large block of a kind (its base address), or null: brick
// blocks and map blocks, since every frame holds one of each.
struct BlockCache {
    std::atomic<uint8_t*> block{nullptr};
    // Brick counts vary from frame to frame, so brick blocks get room to
    // grow and huge pages; a map's size is fixed by the frame's dimensions,
    // and its block is the map rounded to pages, so that a map just past a
    // huge-page multiple keeps no idle huge page resident.
    bool grows;
};
BlockCache g_cachedBricks{{nullptr}, true};
BlockCache g_cachedMap{{nullptr}, false};

uint64_t bytes_of(uint64_t count) {
    return count > SIZE_MAX / sizeof(ZOVAbrick) ? 0 : (count ? count : 1) * sizeof(ZOVAbrick);
}

bool is_large(uint64_t bytes) {
    return bytes >= kHugePage;
}

uint64_t block_size(const uint8_t* base) {
    uint64_t size;
    std::memcpy(&size, base, sizeof(size));
    return size;
}

uint8_t* base_of(void* block) {
    return static_cast<uint8_t*>(block) - kHeader;
}

uint8_t* take_cached(BlockCache& cache, uint64_t needed) {
    uint8_t* base = cache.block.exchange(nullptr);
    if (base == nullptr)
        return nullptr;
    // Reuse only a block that fits without wasting more than it holds.
    const uint64_t size = block_size(base);
    if (size >= needed && size <= 2 * needed)
        return base;
    std::free(base);
    return nullptr;
}

uint8_t* allocate_large(BlockCache& cache, uint64_t bytes) {
    if (uint8_t* cached = take_cached(cache, kHeader + bytes))
        return cached;
    if (!cache.grows) {
        const uint64_t size = (kHeader + bytes + kPage - 1) / kPage * kPage;
        auto* base = static_cast<uint8_t*>(std::aligned_alloc(kPage, size));
        if (base != nullptr)
            std::memcpy(base, &size, sizeof(size));
        return base;
    }
    // A quarter more than asked, so that the next frame, a little larger, can
    // reuse the block when this one is freed.
    const uint64_t wanted = kHeader + bytes + bytes / 4;
    const uint64_t size = (wanted + kHugePage - 1) / kHugePage * kHugePage;
    auto* base = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, size));
    if (base == nullptr)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(base, size, MADV_HUGEPAGE);  // only advice: failure changes nothing
#endif
    std::memcpy(base, &size, sizeof(size));
    return base;
}

// A block of `bytes` (above 0): small ones from malloc, large ones from
// `cache` or fresh, their contents following the header.
void* allocate_block(BlockCache& cache, uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    if (!is_large(bytes))
        return std::malloc(bytes);
    uint8_t* base = allocate_large(cache, bytes);
    return base != nullptr ? base + kHeader : nullptr;
}

// Releases a block from allocate_block of the same `bytes` into `cache`.
void free_block(BlockCache& cache, void* block, uint64_t bytes) {
    if (block == nullptr)
        return;
    if (!is_large(bytes)) {
        std::free(block);
        return;
    }
    uint8_t* base = base_of(block);
    if (block_size(base) > kMaxCachedBytes) {
        std::free(base);
        return;
    }
    std::free(cache.block.exchange(base));
}

uint64_t map_bytes_of(uint64_t cells) {
    return cells > SIZE_MAX / sizeof(uint32_t) ? 0 : (cells ? cells : 1) * sizeof(uint32_t);
}

}  // namespace

ZOVAbrick* allocate_bricks(uint64_t count) {
    return static_cast<ZOVAbrick*>(allocate_block(g_cachedBricks, bytes_of(count)));
}

uint32_t* allocate_map_cells(uint64_t cells) {
    return static_cast<uint32_t*>(allocate_block(g_cachedMap, map_bytes_of(cells)));
}

void free_map_cells(uint32_t* map, uint64_t cells) {
    free_block(g_cachedMap, map, map_bytes_of(cells));
}

ZOVAbrick* reallocate_bricks(ZOVAbrick* bricks, uint64_t oldCount, uint64_t newCount) {
    const uint64_t oldBytes = bytes_of(oldCount), newBytes = bytes_of(newCount);
    if (newBytes == 0)
        return nullptr;
    if (!is_large(newBytes))
        return static_cast<ZOVAbrick*>(std::realloc(bricks, newBytes));
    // A large block may already have room for the growth.
    if (is_large(oldBytes) && block_size(base_of(bricks)) >= kHeader + newBytes)
        return bricks;
    ZOVAbrick* grown = allocate_bricks(newCount);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, bricks, oldBytes < newBytes ? oldBytes : newBytes);
    free_bricks(bricks, oldCount);
    return grown;
}

void free_bricks(ZOVAbrick* bricks, uint64_t count) {
    free_block(g_cachedBricks, bricks, bytes_of(count));
}

}  // namespace zova
