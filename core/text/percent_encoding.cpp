/*
 * Supplies percent_encode with a fixed set of bytes to keep; '%' is outside it, so "50%" becomes
 * "50%25".
 */
#include "core/text/percent_encoding.hpp"

namespace zuvo::text {

std::string percent_encode_kit_text(std::string_view text) {
    return percent_encode(text, [](unsigned char byte) {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            return true;
        }
        return std::string_view("-_.!~*'()").find(static_cast<char>(byte)) != std::string_view::npos;
    });
}

}  // namespace zuvo::text
