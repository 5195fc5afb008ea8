// A file's header as stored, for the exported metadata function (the version
// this library writes, exactly) and for the Python layer, which also takes
// version 1.0 files.
#pragma once

#include <zova/tools.h>

namespace zova {

// Reads `path`'s header into `out`: a version 1.1.0.3 header, and with
// `acceptLegacy` also a version 1.0.0.0 one (its group size dropped).
ZOVAerror read_file_metadata(const char* path, ZOVAmetadata* out, bool acceptLegacy);

}  // namespace zova
