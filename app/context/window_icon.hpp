#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/image/rgba_image.hpp"

namespace zuvo::app::context {

// The windows' icon as the program carries it: a PNG of 32 × 32 pixels built into the program.
std::span<const std::uint8_t> embedded_window_icon_png();

// A PNG's pixels as RGBA; nothing when the bytes are not a PNG the decoder reads whole.
std::optional<image::RgbaImage> decode_window_icon(std::span<const std::uint8_t> png);

}  // namespace zuvo::app::context
