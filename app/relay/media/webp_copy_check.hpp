#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/image/webp_copy_size.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::string_view image_too_large_to_copy_text = "Image too large to copy";
inline constexpr std::string_view image_not_decodable_text = "Could not decode image";

// The copy of a WebP image goes ahead, or ends with one of the two texts above; see
// image::find_webp_copy_fault for what `bytes`, `level` and `size` are.
std::expected<void, std::string> check_webp_copy_size(std::span<const std::uint8_t> bytes,
                                                      image::WebpLevel level, image::WebpSize& size);

}  // namespace zuvo::app::relay::media
