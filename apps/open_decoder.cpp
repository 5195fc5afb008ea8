/*
 * Opens a file decoder into a caller's OpenDecoder, setting `open` only on success so its
 * destructor skips a failed one.
 */
#include "open_decoder.hpp"

#include <cstdio>

namespace zova_cli {

bool open_decoder(const char* path, OpenDecoder* dec) {
    const ZOVAerror status = zova_decoder_create_from_file(&dec->d, path);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: cannot open %s: %s\n", path, zova_get_error_string(status));
        return false;
    }
    dec->open = true;
    return true;
}

}  // namespace zova_cli
