// How many threads work on a job: one rule for every pool of the library. A
// count is the number of threads that work, the calling thread included; 0
// asks for the default, which is this thread's scoped override if one lives,
// else the process-wide default (the online cores unless set).
#pragma once

#include <cstdint>

namespace zova {

// `n`, or the default for 0. Always at least 1.
uint32_t resolve_thread_count(uint32_t n);

// While it lives, 0 resolves on this thread to `n` (to the process default
// when `n` is 0 too). Lets a caller choose the count of a whole call chain,
// such as a file tool, without a count in every signature. Nests; each
// restores what it found.
class ScopedThreadCount {
  public:
    explicit ScopedThreadCount(uint32_t n);
    ~ScopedThreadCount();
    ScopedThreadCount(const ScopedThreadCount&) = delete;
    ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

  private:
    uint32_t previous_;
};

}  // namespace zova
