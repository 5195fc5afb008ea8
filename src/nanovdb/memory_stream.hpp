// An input stream over bytes that the caller owns, so that a file held in
// memory goes through NanoVDB's stream reader exactly as a file would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>

namespace zova::nvdb {

class MemoryStreamBuf : public std::streambuf {
  public:
    MemoryStreamBuf(const uint8_t* data, size_t size) {
        // The get area is only read; streambuf's interface wants char*.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

  protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if ((which & std::ios_base::in) == 0)
            return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : size;
        off_type target = 0;
        // Offsets come from the file: refuse anything outside the bytes.
        if (__builtin_add_overflow(base, off, &target) || target < 0 || target > size)
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

class MemoryStream : public std::istream {
  public:
    MemoryStream(const uint8_t* data, size_t size) : std::istream(nullptr), buf_(data, size) {
        rdbuf(&buf_);
    }

  private:
    MemoryStreamBuf buf_;
};

}  // namespace zova::nvdb
