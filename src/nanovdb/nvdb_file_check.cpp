#include "nanovdb/nvdb_file_check.hpp"

#include <cstring>

#include <blosc.h>
#include <nanovdb/util/IO.h>

namespace zova::nvdb {

namespace {

namespace io = nanovdb::io;

// The compressed chunks of a Blosc grid of gridSize bytes, as the reader
// takes them: a u64 byte count, then that many bytes, per chunk of at most
// io::Internal::MAX_SIZE bytes of grid.
bool blosc_chunks_ok(const uint8_t* data, uint64_t size, uint64_t gridSize) {
    uint64_t pos = 0;
    uint64_t residual = gridSize;
    while (residual > 0) {
        uint64_t compressed = 0;
        if (size - pos < sizeof(compressed))
            return false;
        std::memcpy(&compressed, data + pos, sizeof(compressed));
        pos += sizeof(compressed);
        if (compressed > size - pos)
            return false;
        const uint64_t chunk =
            residual < io::Internal::MAX_SIZE ? residual : io::Internal::MAX_SIZE;
        size_t nbytes = 0;
        if (blosc_cbuffer_validate(data + pos, compressed, &nbytes) != 0 || nbytes != chunk)
            return false;
        pos += compressed;
        residual -= chunk;
    }
    return gridSize / kMaxBloscRatio <= pos;
}

bool grid_data_ok(const io::MetaData& meta, io::Codec codec, const uint8_t* data, uint64_t size) {
    if (meta.gridSize < sizeof(nanovdb::GridData))
        return false;
    if (codec == io::Codec::NONE)
        return meta.gridSize <= size;
    return blosc_chunks_ok(data, size, meta.gridSize);
}

}  // namespace

bool first_grid_layout_ok(const uint8_t* data, size_t size) {
    uint64_t pos = 0;
    for (;;) {
        io::Header header;
        if (size - pos < sizeof(header))
            return false;  // no grid at all
        std::memcpy(static_cast<void*>(&header), data + pos, sizeof(header));
        pos += sizeof(header);
        if (header.magic != NANOVDB_MAGIC_NUMBER ||
            header.version.getMajor() != NANOVDB_MAJOR_VERSION_NUMBER)
            return false;
        // ZIP is not built in; the reader would allocate the grid before refusing it.
        if (header.codec != io::Codec::NONE && header.codec != io::Codec::BLOSC)
            return false;
        if (header.gridCount == 0)
            continue;  // the reader moves on to the next segment
        io::MetaData first;
        for (uint32_t i = 0; i < header.gridCount; i++) {
            io::MetaData meta;
            if (size - pos < sizeof(meta))
                return false;
            std::memcpy(static_cast<void*>(&meta), data + pos, sizeof(meta));
            pos += sizeof(meta);
            // The reader copies the name up to its terminator.
            if (meta.nameSize > size - pos || std::memchr(data + pos, 0, meta.nameSize) == nullptr)
                return false;
            pos += meta.nameSize;
            if (i == 0)
                first = meta;
        }
        return grid_data_ok(first, header.codec, data + pos, size - pos);
    }
}

}  // namespace zova::nvdb
