// PNG files of RGBA pictures, written through libpng.
#pragma once

#include <string>

#include "picture.hpp"

// Writes an 8-bit RGBA PNG; false with a message when libpng refuses.
bool write_png(const std::string& path, const Picture& picture, std::string* error);
