#include "frame/brick_memory.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace zova {

namespace {

constexpr uint64_t kHugePage = uint64_t{2} << 20;

uint64_t bytes_of(uint64_t count) {
    return count > SIZE_MAX / sizeof(ZOVAbrick) ? 0 : (count ? count : 1) * sizeof(ZOVAbrick);
}

}  // namespace

ZOVAbrick* allocate_bricks(uint64_t count) {
    const uint64_t bytes = bytes_of(count);
    if (bytes == 0)
        return nullptr;
    if (bytes < kHugePage)
        return static_cast<ZOVAbrick*>(std::malloc(bytes));
    const uint64_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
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
    if (bytes < kHugePage)
        return static_cast<ZOVAbrick*>(std::realloc(bricks, bytes));
    ZOVAbrick* grown = allocate_bricks(newCount);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, bricks, bytes_of(oldCount < newCount ? oldCount : newCount));
    std::free(bricks);
    return grown;
}

}  // namespace zova
