#pragma once

#include <cstdint>
#include <cstring>

// Looking at many bytes of a text at once: eight in a machine word, or sixteen in a vector block
// where the compiler has vector instructions. Scanners skip long plain stretches with these and
// look byte by byte only where a block holds something that matters.
namespace zuvo::text {

constexpr std::uint64_t every_byte(std::uint8_t value) {
    return 0x0101010101010101ull * value;
}

// Whether any of the eight bytes is below `limit` (at most 0x80), or equal to `value`; a
// borrow can make a later byte seem to match, so a match is a hint to look byte by byte.
constexpr bool may_have_byte_below(std::uint64_t word, std::uint8_t limit) {
    return ((word - every_byte(limit)) & ~word & every_byte(0x80)) != 0;
}
constexpr bool may_have_byte(std::uint64_t word, std::uint8_t value) {
    return may_have_byte_below(word ^ every_byte(value), 1);
}

inline std::uint64_t load_word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Each comparison of blocks sets every bit of the lanes where it holds.
using Block = unsigned char __attribute__((vector_size(16)));

inline Block load_block(const char* at) {
    Block block;
    std::memcpy(&block, at, sizeof block);
    return block;
}

inline bool any_lane(Block lanes) {
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

}  // namespace zuvo::text
