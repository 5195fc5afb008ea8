// An open file decoder owned by a command, and the one message for a file
// that does not open.
#pragma once

#include <zova/decoder.h>

namespace zova_cli {

struct OpenDecoder {
    ZOVAdecoder d{};
    bool open = false;
    OpenDecoder() = default;
    OpenDecoder(const OpenDecoder&) = delete;
    OpenDecoder& operator=(const OpenDecoder&) = delete;
    ~OpenDecoder() {
        if (open)
            zova_decoder_destroy(&d);
    }
};

// Opens `path`; false with "zova: cannot open ..." on stderr.
bool open_decoder(const char* path, OpenDecoder* dec);

}  // namespace zova_cli
