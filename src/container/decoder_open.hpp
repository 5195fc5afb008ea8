// Opening a decoder's common layer with the header reader of a file version:
// the source, the tables and the failure clean-up are the same for every
// version, only the header differs.
#pragma once

#include <zova/decoder.h>

namespace zova {

// Reads and validates the header at the source's position and gives it in
// the current layout.
using HeaderReader = ZOVAerror (*)(ZOVAdecoderCommon* common, ZOVAfileHeader* header);

// The reader of version 1.1 headers.
ZOVAerror read_current_header(ZOVAdecoderCommon* common, ZOVAfileHeader* header);

// Open the source of a zeroed record, read the header with `readHeader`, copy
// it and load the frame and audio tables. A failure releases the record.
ZOVAerror common_create_from_file(ZOVAdecoderCommon* common, const char* path,
                                  HeaderReader readHeader);
ZOVAerror common_create_from_mem(ZOVAdecoderCommon* common, uint64_t size, const uint8_t* data,
                                 HeaderReader readHeader);

}  // namespace zova
