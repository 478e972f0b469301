#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/image/rgba_image.hpp"

// Images for the clipboard tests, encoded and decoded with the plain libraries, so that what the
// application decodes is compared with what the libraries make of the same bytes.
namespace zuvo::testing {

// A pattern in which neighbouring pixels differ; with `varied_alpha`, alpha changes too.
image::RgbaImage patterned_rgba(std::uint32_t width, std::uint32_t height, bool varied_alpha = false);

std::string encode_png(const image::RgbaImage& image);
// RGB at quality 90; alpha is dropped.
std::string encode_jpeg(const image::RgbaImage& image);
std::string encode_lossless_webp(const image::RgbaImage& image);
// `frames` frames covering the whole screen, from a 256-colour palette; each frame differs.
std::string encode_gif_animation(std::uint32_t width, std::uint32_t height, int frames);
// The pixels of one frame of encode_gif_animation.
image::RgbaImage gif_animation_frame(std::uint32_t width, std::uint32_t height, int frame);

// Plain decodes to RGBA; an empty image when the bytes do not decode.
image::RgbaImage decode_png_plainly(std::string_view bytes);
image::RgbaImage decode_jpeg_plainly(std::string_view bytes);

}  // namespace zuvo::testing
