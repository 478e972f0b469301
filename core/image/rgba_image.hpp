#pragma once

#include <cstdint>
#include <vector>

namespace zuvo::image {

// An image as plain 8-bit RGBA, row by row, top to bottom: exactly width × height × 4 bytes.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace zuvo::image
