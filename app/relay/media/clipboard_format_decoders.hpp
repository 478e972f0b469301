#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/image/rgba_image.hpp"

// One decoder per format for decode_image_for_clipboard. Each reads the dimensions within the
// header allowance, refuses an image whose RGBA form is over the limit before taking pixel
// memory (a zero side cannot be decoded), and decodes with the allowance that the RGBA form
// leaves.
namespace zuvo::app::relay::media::clipboard_decoders {

std::expected<image::RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes);
std::expected<image::RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes);
std::expected<image::RgbaImage, std::string> decode_gif(std::span<const std::uint8_t> bytes);
// `bytes` is a whole RIFF container whose chunks have passed the WebP size check.
std::expected<image::RgbaImage, std::string> decode_webp(std::span<const std::uint8_t> bytes);

}  // namespace zuvo::app::relay::media::clipboard_decoders
