/*
 * Turns the result of the WebP check into an answer: no fault lets the copy go ahead, TooLarge has
 * its own text, and any other fault is reported as an image that could not be decoded.
 */
#include "app/relay/media/webp_copy_check.hpp"

namespace zuvo::app::relay::media {

std::expected<void, std::string> check_webp_copy_size(std::span<const std::uint8_t> bytes,
                                                      image::WebpLevel level, image::WebpSize& size) {
    const auto fault = image::find_webp_copy_fault(bytes, level, size);
    if (!fault) {
        return {};
    }
    return std::unexpected(std::string(*fault == image::WebpCopyFault::TooLarge ? image_too_large_to_copy_text
                                                                                : image_not_decodable_text));
}

}  // namespace zuvo::app::relay::media
