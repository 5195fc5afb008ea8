// Advice that a large, freshly mapped block be backed by 2 MiB pages: a
// block that is written all over right after it is allocated is faulted in
// 512 times faster, and its pages are still cleared only when first touched.
#pragma once

#include <sys/mman.h>

#include <cstdint>

namespace zova {

constexpr uint64_t kHugePageBytes = uint64_t{2} << 20;

// Advises the whole 2 MiB pages inside [p, p + bytes). Only advice: where
// the system refuses it nothing changes.
inline void advise_huge_pages(void* p, uint64_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = (start + bytes) & ~(kHugePageBytes - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace zova
