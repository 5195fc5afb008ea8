// Owners for the C resources the library juggles on its error paths: heap
// blocks, writers, pools and files are released however a function returns.
#pragma once

#include <zova/core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/task_pool.hpp"

namespace zova {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using HeapArray = std::unique_ptr<T[], FreeDeleter>;

// Zeroed array of n elements (at least one, so that 0 is not a failure),
// or null when the allocation fails or its size would overflow.
template <class T>
HeapArray<T> allocate_array(uint64_t n) {
    if (n == 0)
        n = 1;
    if (n > SIZE_MAX / sizeof(T))
        return nullptr;
    return HeapArray<T>(static_cast<T*>(std::calloc(n, sizeof(T))));
}

// A writer destroyed at scope exit (destroying a never-created, zeroed writer is harmless).
struct ScopedWriter {
    ZOVAbufferWriter w{};
    ScopedWriter() = default;
    ScopedWriter(const ScopedWriter&) = delete;
    ScopedWriter& operator=(const ScopedWriter&) = delete;
    ~ScopedWriter() { zova_buffer_writer_destroy(&w); }
};

// A pool that is waited for and destroyed at scope exit, so that no queued item
// can outlive the buffers it points to: declare it after those buffers. The
// wait runs queued items here too, as a pool without workers needs.
struct ScopedPool {
    ZOVAthreadPool* pool = nullptr;
    ScopedPool() = default;
    ScopedPool(const ScopedPool&) = delete;
    ScopedPool& operator=(const ScopedPool&) = delete;
    ~ScopedPool() {
        if (pool != nullptr) {
            wait_tasks(pool);
            zova_thread_pool_destroy(pool);
        }
    }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace zova
