/*
 * Writes a Picture as a PNG through libpng's simplified API, passing libpng's message back on
 * failure.
 */
#include "png_write.hpp"

#include <png.h>

#include <cstring>

bool write_png(const std::string& path, const Picture& picture, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means rows are packed without padding.
    if (png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr) != 0)
        return true;
    *error = image.message;
    png_image_free(&image);
    return false;
}
