// Byte access to a decoder's source, a file or a caller's memory block.
#pragma once

#include <zova/decoder.h>

namespace zova {

ZOVAerror source_seek(ZOVAdecoderCommon* common, uint64_t pos);
ZOVAerror source_read(ZOVAdecoderCommon* common, uint64_t size, void* dst);
// Size of the whole source in bytes.
ZOVAerror source_size(ZOVAdecoderCommon* common, uint64_t* size);

}  // namespace zova
