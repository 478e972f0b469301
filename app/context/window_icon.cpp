/*
 * Turns PNG bytes held in memory into RGBA pixels through libpng's simplified API, giving nothing
 * back when either reading step fails.
 */
#include "app/context/window_icon.hpp"

#include <png.h>

namespace zuvo::app::context {

std::optional<image::RgbaImage> decode_window_icon(std::span<const std::uint8_t> png) {
    png_image reading{};
    reading.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&reading, png.data(), png.size()) == 0) {
        return std::nullopt;
    }
    // Set between the two reading steps, because PNG_IMAGE_SIZE depends on it: 32 × 32 at four
    // bytes a pixel gives 4096.
    reading.format = PNG_FORMAT_RGBA;
    image::RgbaImage icon{reading.width, reading.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(reading))};
    if (icon.width == 0 || icon.height == 0 ||
        png_image_finish_read(&reading, nullptr, icon.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&reading);
        return std::nullopt;
    }
    return icon;
}

}  // namespace zuvo::app::context
