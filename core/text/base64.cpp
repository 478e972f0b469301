/*
 * Converts bytes to base64 text and back, in either alphabet, with or without padding. The encoder
 * indexes the character lists directly, while the decoder uses tables derived from them at compile
 * time. Both handle whole groups of three bytes and four characters in a loop and the remainder
 * separately. Decoding is strict: a wrong length, a foreign character or non-zero leftover bits
 * gives an error text and no bytes.
 */
#include "core/text/base64.hpp"

#include <array>

namespace zuvo::text {
namespace {

constexpr std::string_view standard_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_safe_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Real values end at 63, so this cannot be one of them, and its two top bits, clear in every real
// value, let a single mask detect it.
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

// For each place in a group of four characters, each character's six bits already shifted to
// where they go in the group's 24 bits, or the top bit alone for a character outside the
// alphabet: a whole group is then four lookups and an OR, and one test of the top bit.
constexpr std::uint32_t foreign_character = 0x80000000;
using GroupTables = std::array<std::array<std::uint32_t, 256>, 4>;

// The shifts are 18, 12, 6 and 0, so "B", value 1, becomes 0x40000 in the first place and 1 in the
// last. Real entries stay below 2^24, clear of the foreign_character bit.
constexpr GroupTables make_group_tables(const DecodingTable& values) {
    GroupTables tables{};
    for (std::size_t place = 0; place < 4; ++place) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            tables[place][byte] = values[byte] == not_in_alphabet
                                      ? foreign_character
                                      : std::uint32_t{values[byte]} << (18 - 6 * place);
        }
    }
    return tables;
}

constexpr GroupTables standard_group_tables = make_group_tables(standard_table);
constexpr GroupTables url_safe_group_tables = make_group_tables(url_safe_table);

std::string invalid_character_text(std::size_t offset) {
    return "Invalid base64 character at offset " + std::to_string(offset);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding) {
    const char* const characters =
        (alphabet == Base64Alphabet::Standard ? standard_characters : url_safe_characters).data();
    const std::size_t whole_groups = bytes.size() / 3;
    const std::size_t remaining = bytes.size() % 3;
    // Without padding, one leftover byte needs two characters for its 8 bits and two bytes need
    // three for their 16.
    const std::size_t tail_size = remaining == 0 ? 0 : (padding == Base64Padding::Padded ? 4 : remaining + 1);
    // Filling with "=" puts the padding in place beforehand; the code below overwrites only the
    // characters that carry data.
    std::string text(whole_groups * 4 + tail_size, '=');
    char* output = text.data();
    const std::uint8_t* input = bytes.data();
    for (std::size_t group_index = 0; group_index < whole_groups; ++group_index, input += 3, output += 4) {
        // The bytes 0x4D 0x61 0x6E split into the values 19, 22, 5 and 46, written as "TWFu".
        const std::uint32_t group = std::uint32_t{input[0]} << 16 | std::uint32_t{input[1]} << 8 | input[2];
        output[0] = characters[group >> 18];
        output[1] = characters[group >> 12 & 0x3f];
        output[2] = characters[group >> 6 & 0x3f];
        output[3] = characters[group & 0x3f];
    }
    if (remaining > 0) {
        // Absent bytes count as zero, which gives the zero leftover bits that base64_decode
        // insists on. The single byte 0x4D becomes "TQ", or "TQ==" when padded.
        std::uint32_t group = std::uint32_t{input[0]} << 16;
        if (remaining == 2) {
            group |= std::uint32_t{input[1]} << 8;
        }
        output[0] = characters[group >> 18];
        output[1] = characters[group >> 12 & 0x3f];
        if (remaining == 2) {
            output[2] = characters[group >> 6 & 0x3f];
        }
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text,
                                                                    Base64Alphabet alphabet,
                                                                    Base64Padding padding) {
    const DecodingTable& table = alphabet == Base64Alphabet::Standard ? standard_table : url_safe_table;
    std::string_view data = text;
    // The length is checked with the padding still on. At most two signs are removed, so a third
    // stays in the data and is refused as a foreign character.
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
    const std::size_t tail = data.size() % 4;
    // A lone character carries six bits, too few for a byte.
    if (tail == 1) {
        return std::unexpected("Invalid base64 length");
    }
    const auto value_at = [&](std::size_t offset) { return table[static_cast<unsigned char>(data[offset])]; };
    // The scan has no end check, so call it only when a foreign character is known to lie at or
    // after the given offset. The group test tells only that one of four characters is wrong; this
    // finds which.
    const auto first_invalid = [&](std::size_t from) {
        while (value_at(from) != not_in_alphabet) {
            ++from;
        }
        return std::unexpected(invalid_character_text(from));
    };

    const GroupTables& groups =
        alphabet == Base64Alphabet::Standard ? standard_group_tables : url_safe_group_tables;
    const std::size_t whole_groups = data.size() / 4;
    // A tail of two characters holds one byte, a tail of three holds two.
    std::vector<std::uint8_t> bytes(whole_groups * 3 + (tail == 0 ? 0 : tail - 1));
    std::uint8_t* output = bytes.data();
    const auto* input = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t group_index = 0; group_index < whole_groups; ++group_index, input += 4, output += 3) {
        const std::uint32_t group =
            groups[0][input[0]] | groups[1][input[1]] | groups[2][input[2]] | groups[3][input[3]];
        if ((group & foreign_character) != 0) {
            return first_invalid(group_index * 4);
        }
        output[0] = static_cast<std::uint8_t>(group >> 16);
        output[1] = static_cast<std::uint8_t>(group >> 8);
        output[2] = static_cast<std::uint8_t>(group);
    }
    if (tail == 0) {
        return bytes;
    }
    const std::size_t offset = whole_groups * 4;
    const std::uint32_t first = value_at(offset);
    const std::uint32_t second = value_at(offset + 1);
    // With a tail of two there is no third character to read; zero leaves the checks below
    // unaffected.
    const std::uint32_t third = tail == 3 ? value_at(offset + 2) : 0;
    if (((first | second | third) & 0xc0) != 0) {
        return first_invalid(offset);
    }
    const std::uint32_t group = first << 18 | second << 12 | third << 6;
    // Two characters carry 12 bits for one byte, three carry 18 for two, and the spare bits must
    // be zero. "TQ" decodes to 0x4D, while "TR" would give the same byte with a spare bit set and
    // is refused, so bytes have just one accepted spelling for a given alphabet and padding.
    if ((group & (tail == 2 ? 0xffff : 0xff)) != 0) {
        return std::unexpected("Invalid base64 trailing bits");
    }
    // The loop has left the output pointer just past the last whole group.
    output[0] = static_cast<std::uint8_t>(group >> 16);
    if (tail == 3) {
        output[1] = static_cast<std::uint8_t>(group >> 8);
    }
    return bytes;
}

}  // namespace zuvo::text
