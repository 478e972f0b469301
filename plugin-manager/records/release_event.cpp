/*
 * Decodes signature hex into a fixed 64-byte array and writes byte spans as quoted lowercase hex,
 * the form the release event codecs give ids, keys and signatures.
 */
#include "plugin-manager/records/release_event.hpp"

#include <algorithm>

#include "core/text/hex.hpp"

namespace zuvo::plugin_manager::records::detail {

bool take_signature_hex(std::string_view text, std::array<std::uint8_t, 64>& out) {
    // Checking the length first means a successful decode fills the array exactly.
    if (text.size() != 128) {
        return false;
    }
    const auto bytes = text::hex_decode(text);
    if (!bytes) {
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

void write_hex(json::Writer& writer, std::span<const std::uint8_t> bytes) {
    writer.write_raw('"');
    for (const std::uint8_t byte : bytes) {
        writer.write_raw(text::lower_hex_digits[byte >> 4]);
        writer.write_raw(text::lower_hex_digits[byte & 0x0F]);
    }
    writer.write_raw('"');
}

}  // namespace zuvo::plugin_manager::records::detail
