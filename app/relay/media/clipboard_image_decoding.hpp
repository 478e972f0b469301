#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/image/rgba_image.hpp"

namespace zuvo::app::relay::media {

// The encoded data, the RGBA form of the image and the decoder's own memory are each held to
// this; while pixels are decoded, the decoder may use what the RGBA form leaves of it.
inline constexpr std::size_t clipboard_image_limit = 52'428'800;

// Decodes a PNG, JPEG, GIF (its first frame) or WebP image, told apart by its leading bytes, to
// RGBA for the clipboard. Every size is judged from the headers before pixel memory is taken:
// "Image too large to copy" for data, an RGBA form or a lossy WebP frame over the limits,
// "Could not decode image" for anything else that fails. Blocks for as long as decoding takes.
std::expected<image::RgbaImage, std::string> decode_image_for_clipboard(std::span<const std::uint8_t> bytes);

}  // namespace zuvo::app::relay::media
