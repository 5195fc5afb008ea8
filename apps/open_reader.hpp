// A reader owned by a command, and the one message for a file that does not
// open.
#pragma once

#include <zova/reader.h>

#include <memory>

namespace zova_cli {

struct ReaderCloser {
    void operator()(ZOVAreader* reader) const { zova_reader_close(reader); }
};
using ReaderHandle = std::unique_ptr<ZOVAreader, ReaderCloser>;

// Opens `path` (either file version); null with "zova: cannot open ..." on
// stderr.
ReaderHandle open_reader(const char* path);

// The header's fields of an open reader.
ZOVAreaderInfo reader_info(const ZOVAreader* reader);

}  // namespace zova_cli
