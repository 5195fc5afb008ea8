/*
 * Scales and pastes RGBA pictures and draws numbers with a small built-in font. Pixels are copied
 * four bytes at a time without blending, so transparent source pixels overwrite too.
 */
#include "picture.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// 3 x 5 digits, one row per entry, bit 2 the leftmost column.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr uint32_t kDot = 2;     // pixels per font dot
constexpr uint32_t kMargin = 2;  // around the digits, in pixels

void fill(Picture& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t rgba[4]) {
    for (uint32_t r = y; r < std::min(p.height, y + h); r++)
        for (uint32_t c = x; c < std::min(p.width, x + w); c++)
            std::memcpy(p.at(c, r), rgba, 4);
}

}  // namespace

Picture scaled(const Picture& p, uint32_t k) {
    // Nearest-pixel scaling: with k = 3, output columns 3 to 5 all read source column 1.
    Picture out(p.width * k, p.height * k);
    for (uint32_t y = 0; y < out.height; y++)
        for (uint32_t x = 0; x < out.width; x++)
            std::memcpy(out.at(x, y), p.at(x / k, y / k), 4);
    return out;
}

void paste(Picture& dst, const Picture& src, uint32_t x, uint32_t y) {
    if (x >= dst.width || y >= dst.height)
        return;
    // The test above keeps this unsigned subtraction from wrapping.
    const uint32_t w = std::min(src.width, dst.width - x);
    for (uint32_t r = 0; r < src.height && y + r < dst.height; r++)
        std::memcpy(dst.at(x, y + r), src.at(0, r), uint64_t{w} * 4);
}

uint32_t number_strip_height() {
    return 5 * kDot + 2 * kMargin;
}

void draw_number(Picture& dst, uint64_t n, uint32_t x, uint32_t y, uint32_t stripWidth) {
    static constexpr uint8_t kStrip[4] = {32, 32, 32, 255};
    static constexpr uint8_t kInk[4] = {255, 255, 255, 255};
    fill(dst, x, y, stripWidth, number_strip_height(), kStrip);
    const std::string digits = std::to_string(n);
    uint32_t left = x + kMargin;
    for (char d : digits) {
        // With x = 0 and a strip of 20, digits start at 2 and 10; one at 18 would end at 24, so
        // drawing stops after two.
        if (left + 3 * kDot > x + stripWidth)
            break;  // only whole digits
        for (uint32_t row = 0; row < 5; row++)
            for (uint32_t col = 0; col < 3; col++)
                if (kDigits[d - '0'][row] >> (2 - col) & 1)
                    fill(dst, left + col * kDot, y + kMargin + row * kDot, kDot, kDot, kInk);
        // Three dots of digit and one of gap.
        left += 4 * kDot;
    }
}
