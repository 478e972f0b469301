#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::text {

// A decoded bech32 string: the human-readable part in lowercase and the 5-bit data values
// without the checksum.
struct Bech32Parts {
    std::string human_readable_part;
    std::vector<std::uint8_t> values;
};

// The overall length limit of BIP-173. Texts such as long NIP-19 records may pass a larger one.
inline constexpr std::size_t bech32_standard_length_limit = 90;

// Encodes with the bech32 checksum (constant 1), in lowercase. Refuses an empty or non-printable
// human-readable part, data values of 32 or more, and results longer than `length_limit`.
std::expected<std::string, std::string> bech32_encode(
    std::string_view human_readable_part, std::span<const std::uint8_t> values,
    std::size_t length_limit = bech32_standard_length_limit);

// Decodes and checks a bech32 string (BIP-173): separator is the last "1", no mixed case,
// 1 to 83 printable ASCII characters before it, only data characters and at least six after it,
// and the checksum of constant 1 (a bech32m checksum is refused).
std::expected<Bech32Parts, std::string> bech32_decode(
    std::string_view text, std::size_t length_limit = bech32_standard_length_limit);

enum class TrailingBits { MustBeZero, Ignored };

// Regroups 8-bit bytes into 5-bit values, padding the last value with zero bits.
std::vector<std::uint8_t> bytes_to_bech32_values(std::span<const std::uint8_t> bytes);

// Regroups 5-bit values into bytes. Fewer than five bits left over are padding: with
// `TrailingBits::MustBeZero` they must be zero; five or more left over is always refused.
std::expected<std::vector<std::uint8_t>, std::string> bech32_values_to_bytes(
    std::span<const std::uint8_t> values, TrailingBits trailing_bits);

}  // namespace zuvo::text
