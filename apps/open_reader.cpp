/*
 * Opens a reader and hands it over in a ReaderHandle that closes it when it goes out of scope, and
 * returns reader details by value.
 */
#include "open_reader.hpp"

#include <cstdio>

namespace zova_cli {

ReaderHandle open_reader(const char* path) {
    ZOVAreader* reader = nullptr;
    const ZOVAerror status = zova_reader_open_file(path, &reader);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: cannot open %s: %s\n", path, zova_get_error_string(status));
        return nullptr;
    }
    return ReaderHandle(reader);
}

ZOVAreaderInfo reader_info(const ZOVAreader* reader) {
    ZOVAreaderInfo info{};
    zova_reader_get_info(reader, &info);
    return info;
}

}  // namespace zova_cli
