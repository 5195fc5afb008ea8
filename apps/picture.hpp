// RGBA pictures for the render command: scaling, pasting and frame numbers.
#pragma once

#include <cstdint>
#include <vector>

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height pixels, row 0 at the top; 0 is transparent

    Picture() = default;
    Picture(uint32_t w, uint32_t h) : width(w), height(h), rgba(uint64_t{w} * h * 4, 0) {}
    uint8_t* at(uint32_t x, uint32_t y) { return &rgba[(uint64_t{y} * width + x) * 4]; }
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(uint64_t{y} * width + x) * 4]; }
};

// Each pixel repeated k x k times.
Picture scaled(const Picture& p, uint32_t k);
// Copies `src` with its corner at (x, y); parts outside `dst` are cut off.
void paste(Picture& dst, const Picture& src, uint32_t x, uint32_t y);
// Draws the decimal digits of n in white on an opaque dark strip of
// number_strip_height() rows at row y, from column x to the picture's right edge
// or `stripWidth` columns, whichever is narrower.
void draw_number(Picture& dst, uint64_t n, uint32_t x, uint32_t y, uint32_t stripWidth);
uint32_t number_strip_height();
