/*
 * Converts between 5-bit values and checksummed bech32 text, and regroups bytes into such values
 * and back. To write bytes as text, bytes_to_bech32_values comes before bech32_encode; to read
 * them, bech32_decode comes before bech32_values_to_bytes. Both text directions run one checksum
 * over the lowercase prefix and then the data, so they agree only while they share
 * polymod_of_prefix and polymod_step. Nothing is kept between calls, and a refusal comes back as
 * an error text.
 */
#include "core/text/bech32.hpp"

#include <openssl/crypto.h>

#include <array>

namespace zuvo::text {
namespace {

// The position of a character is its value: 'q' is 0, 'p' is 1 and 'l' is 31. '1' is absent, which
// lets the decoder find the separator from the end.
constexpr std::string_view data_characters = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t bech32_constant = 1;
constexpr std::size_t checksum_length = 6;
constexpr std::size_t human_readable_part_limit = 83;

// Inverts data_characters at compile time. Both cases of a letter share one value, and -1 marks
// everything else, since 0 already means 'q'.
constexpr std::array<std::int8_t, 128> make_value_table() {
    std::array<std::int8_t, 128> table{};
    table.fill(-1);
    for (std::size_t index = 0; index < data_characters.size(); ++index) {
        const char character = data_characters[index];
        table[static_cast<std::size_t>(character)] = static_cast<std::int8_t>(index);
        if (character >= 'a' && character <= 'z') {
            table[static_cast<std::size_t>(character - 'a' + 'A')] = static_cast<std::int8_t>(index);
        }
    }
    return table;
}

constexpr std::array<std::int8_t, 128> value_table = make_value_table();

// Bech32 carries secret keys too, so what a refused text decoded to is cleared before it is freed.
void wipe(std::vector<std::uint8_t>& values) {
    if (!values.empty()) {
        OPENSSL_cleanse(values.data(), values.size());
    }
}

// Keeps the checksum within 30 bits: the top five bits are taken out before the shift by five, and
// each one that is set mixes in its own generator word.
std::uint32_t polymod_step(std::uint32_t checksum, std::uint8_t value) {
    constexpr std::array<std::uint32_t, 5> generator{0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                     0x2a1462b3};
    const std::uint32_t top = checksum >> 25;
    checksum = (checksum & 0x1ffffff) << 5 ^ value;
    for (std::size_t bit = 0; bit < generator.size(); ++bit) {
        if (top >> bit & 1) {
            checksum ^= generator[bit];
        }
    }
    return checksum;
}

// The checksum state after the expanded human-readable part; `human_readable_part` is lowercase.
std::uint32_t polymod_of_prefix(std::string_view human_readable_part) {
    std::uint32_t checksum = 1;
    for (char character : human_readable_part) {
        checksum = polymod_step(checksum, static_cast<std::uint8_t>(character) >> 5);
    }
    // The zero divides the high bits of the prefix from the low ones. For the prefix "a" (0x61)
    // the steps are 3, 0 and 1.
    checksum = polymod_step(checksum, 0);
    for (char character : human_readable_part) {
        checksum = polymod_step(checksum, static_cast<std::uint8_t>(character) & 0x1f);
    }
    return checksum;
}

bool is_printable_ascii(char character) {
    return character >= 33 && character <= 126;
}

char to_lower_ascii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

}  // namespace

std::expected<std::string, std::string> bech32_encode(std::string_view human_readable_part,
                                                      std::span<const std::uint8_t> values,
                                                      std::size_t length_limit) {
    if (human_readable_part.empty() || human_readable_part.size() > human_readable_part_limit) {
        return std::unexpected("Invalid bech32 human-readable part");
    }
    std::string text;
    // Room for the whole result up front, so that growing never leaves an uncleared copy of the
    // data characters in freed memory.
    text.reserve(human_readable_part.size() + 1 + values.size() + checksum_length);
    for (char character : human_readable_part) {
        if (!is_printable_ascii(character)) {
            return std::unexpected("Invalid bech32 human-readable part");
        }
        text.push_back(to_lower_ascii(character));
    }
    if (text.size() + 1 + values.size() + checksum_length > length_limit) {
        return std::unexpected("Bech32 text is too long");
    }
    std::uint32_t checksum = polymod_of_prefix(text);
    text.push_back('1');
    for (std::uint8_t value : values) {
        if (value >= 32) {
            // The text already holds the values before the bad one, so it is cleared before it is
            // dropped.
            OPENSSL_cleanse(text.data(), text.size());
            return std::unexpected("Invalid bech32 data value");
        }
        checksum = polymod_step(checksum, value);
        text.push_back(data_characters[value]);
    }
    // Six zero values stand where the checksum will go; the state after them determines the six
    // characters.
    for (std::size_t index = 0; index < checksum_length; ++index) {
        checksum = polymod_step(checksum, 0);
    }
    checksum ^= bech32_constant;
    for (std::size_t index = 0; index < checksum_length; ++index) {
        // Takes the highest five bits first: the shift is 25 for the first character and 0 for the
        // sixth.
        text.push_back(data_characters[checksum >> (5 * (checksum_length - 1 - index)) & 0x1f]);
    }
    return text;
}

std::expected<Bech32Parts, std::string> bech32_decode(std::string_view text, std::size_t length_limit) {
    if (text.size() > length_limit) {
        return std::unexpected("Bech32 text is too long");
    }
    bool has_lower = false;
    bool has_upper = false;
    for (char character : text) {
        if (!is_printable_ascii(character)) {
            return std::unexpected("Invalid bech32 character");
        }
        has_lower = has_lower || (character >= 'a' && character <= 'z');
        has_upper = has_upper || (character >= 'A' && character <= 'Z');
    }
    if (has_lower && has_upper) {
        return std::unexpected("Bech32 text mixes upper and lower case");
    }
    // The prefix may itself contain '1', so the last one counts: "a1b1" followed by data has the
    // prefix "a1b1" cut before its final '1'.
    const std::size_t separator = text.rfind('1');
    if (separator == std::string_view::npos) {
        return std::unexpected("Bech32 separator not found");
    }
    if (separator == 0 || separator > human_readable_part_limit) {
        return std::unexpected("Invalid bech32 human-readable part");
    }
    // Exactly six characters are enough and mean empty data. The check also keeps the subtractions
    // of checksum_length below from wrapping around.
    if (text.size() - separator - 1 < checksum_length) {
        return std::unexpected("Bech32 checksum is too short");
    }

    Bech32Parts parts;
    parts.human_readable_part.reserve(separator);
    for (char character : text.substr(0, separator)) {
        parts.human_readable_part.push_back(to_lower_ascii(character));
    }
    std::uint32_t checksum = polymod_of_prefix(parts.human_readable_part);
    const std::string_view data = text.substr(separator + 1);
    parts.values.reserve(data.size() - checksum_length);
    for (std::size_t index = 0; index < data.size(); ++index) {
        // The index stays inside the 128 entries because the first loop refused every character
        // outside 33 to 126.
        const std::int8_t value = value_table[static_cast<std::size_t>(data[index])];
        if (value < 0) {
            wipe(parts.values);
            return std::unexpected("Invalid bech32 data character");
        }
        checksum = polymod_step(checksum, static_cast<std::uint8_t>(value));
        // The last six values feed the checksum but are not returned as data.
        if (index < data.size() - checksum_length) {
            parts.values.push_back(static_cast<std::uint8_t>(value));
        }
    }
    // The checksum characters went through polymod_step as well, so an intact text ends at the
    // constant itself rather than at zero.
    if (checksum != bech32_constant) {
        wipe(parts.values);
        return std::unexpected("Invalid bech32 checksum");
    }
    return parts;
}

std::vector<std::uint8_t> bytes_to_bech32_values(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> values;
    // Rounds up to whole values: one byte needs (8 + 4) / 5 = 2.
    values.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::uint8_t byte : bytes) {
        // At most four bits wait from the byte before, so twelve bits hold them and the new eight.
        accumulator = (accumulator << 8 | byte) & 0xfff;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            values.push_back(static_cast<std::uint8_t>(accumulator >> bits & 0x1f));
        }
    }
    // Moves the leftover bits to the top of a last value. The byte 0xff gives 31, then its
    // remaining 111 becomes 11100, which is 28.
    if (bits > 0) {
        values.push_back(static_cast<std::uint8_t>(accumulator << (5 - bits) & 0x1f));
    }
    return values;
}

std::expected<std::vector<std::uint8_t>, std::string> bech32_values_to_bytes(
    std::span<const std::uint8_t> values, TrailingBits trailing_bits) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size() * 5 / 8);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::uint8_t value : values) {
        if (value >= 32) {
            wipe(bytes);
            return std::unexpected("Invalid bech32 data value");
        }
        // Up to seven waiting bits plus five new ones fit in twelve. The values 31 and 28 make
        // 1020, whose upper eight bits are 255, with two zero bits left.
        accumulator = (accumulator << 5 | value) & 0xfff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits & 0xff));
        }
    }
    // Five or more bits left mean that the last value added nothing to any byte, as with a single
    // value on its own, so this is refused even when trailing bits are ignored.
    if (bits >= 5 || (trailing_bits == TrailingBits::MustBeZero && (accumulator & ((1u << bits) - 1)) != 0)) {
        wipe(bytes);
        return std::unexpected("Invalid bech32 padding");
    }
    return bytes;
}

}  // namespace zuvo::text
