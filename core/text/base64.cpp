#include "core/text/base64.hpp"

#include <array>

namespace zuvo::text {
namespace {

constexpr std::string_view standard_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_safe_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t not_in_alphabet = 0xff;

using DecodingTable = std::array<std::uint8_t, 256>;

constexpr DecodingTable make_decoding_table(std::string_view characters) {
    DecodingTable table{};
    table.fill(not_in_alphabet);
    for (std::size_t index = 0; index < characters.size(); ++index) {
        table[static_cast<unsigned char>(characters[index])] = static_cast<std::uint8_t>(index);
    }
    return table;
}

constexpr DecodingTable standard_table = make_decoding_table(standard_characters);
constexpr DecodingTable url_safe_table = make_decoding_table(url_safe_characters);

std::string invalid_character_text(std::size_t offset) {
    return "Invalid base64 character at offset " + std::to_string(offset);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding) {
    const std::string_view characters =
        alphabet == Base64Alphabet::Standard ? standard_characters : url_safe_characters;
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t group =
            std::uint32_t{bytes[index]} << 16 | std::uint32_t{bytes[index + 1]} << 8 | bytes[index + 2];
        text.push_back(characters[group >> 18]);
        text.push_back(characters[group >> 12 & 0x3f]);
        text.push_back(characters[group >> 6 & 0x3f]);
        text.push_back(characters[group & 0x3f]);
    }
    const std::size_t remaining = bytes.size() - index;
    if (remaining == 0) {
        return text;
    }
    std::uint32_t group = std::uint32_t{bytes[index]} << 16;
    if (remaining == 2) {
        group |= std::uint32_t{bytes[index + 1]} << 8;
    }
    text.push_back(characters[group >> 18]);
    text.push_back(characters[group >> 12 & 0x3f]);
    if (remaining == 2) {
        text.push_back(characters[group >> 6 & 0x3f]);
    }
    if (padding == Base64Padding::Padded) {
        text.append(3 - remaining, '=');
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text,
                                                                    Base64Alphabet alphabet,
                                                                    Base64Padding padding) {
    const DecodingTable& table = alphabet == Base64Alphabet::Standard ? standard_table : url_safe_table;
    std::string_view data = text;
    if (padding == Base64Padding::Padded) {
        if (text.size() % 4 != 0) {
            return std::unexpected("Invalid base64 length");
        }
        if (data.ends_with("==")) {
            data.remove_suffix(2);
        } else if (data.ends_with('=')) {
            data.remove_suffix(1);
        }
    }
    if (data.size() % 4 == 1) {
        return std::unexpected("Invalid base64 length");
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve(data.size() / 4 * 3 + data.size() % 4);
    std::uint32_t group = 0;
    std::size_t filled = 0;
    for (std::size_t offset = 0; offset < data.size(); ++offset) {
        const std::uint8_t value = table[static_cast<unsigned char>(data[offset])];
        if (value == not_in_alphabet) {
            return std::unexpected(invalid_character_text(offset));
        }
        group = group << 6 | value;
        if (++filled == 4) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    if (filled == 2) {
        if ((group & 0x0f) != 0) {
            return std::unexpected("Invalid base64 trailing bits");
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (filled == 3) {
        if ((group & 0x03) != 0) {
            return std::unexpected("Invalid base64 trailing bits");
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

}  // namespace zuvo::text
