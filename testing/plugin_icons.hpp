#pragma once

#include <cstdint>
#include <string>

namespace zuvo::testing {

// Encoded images of the given size for icon checks: a grey PNG and a grey baseline JPEG.
std::string make_png_image(std::uint32_t width, std::uint32_t height);
std::string make_jpeg_image(std::uint32_t width, std::uint32_t height);

}  // namespace zuvo::testing
