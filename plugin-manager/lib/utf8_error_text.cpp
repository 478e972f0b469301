/*
 * Finds the first place where bytes stop being UTF-8 and describes it. The core text helper steps
 * over well-formed sequences; range_of is consulted only where that helper finds none, to tell a
 * sequence cut off by the end of input from one broken by a wrong byte. utf8_text validates first
 * and pays for this scan only on failure.
 */
#include "plugin-manager/lib/utf8_error_text.hpp"

#include "core/text/utf8.hpp"

namespace zuvo::plugin_manager {
namespace {

struct SequenceRange {
    std::size_t width = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
};

// The width that a lead byte announces and the range its second byte must fall in; width 0 for a
// byte that starts no sequence.
SequenceRange range_of(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2};
    }
    // After E0 a lower second byte would be an overlong form; after ED, below, a higher one would
    // encode a surrogate.
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    // This range includes ED, so the narrower ED case must be tested first.
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4};
    }
    return {};
}

}  // namespace

std::string utf8_error_text(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto length = text::utf8_sequence_length(bytes.data() + index, bytes.data() + bytes.size());
        if (length > 0) {
            index += length;
            continue;
        }
        const auto range = range_of(static_cast<unsigned char>(bytes[index]));
        if (range.width == 0) {
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(index);
        }
        // The bad sequence is the lead and the continuation bytes that still fitted it.
        std::size_t taken = 1;
        // For E2 82 41, 82 fits and 41 does not, giving 2 bytes; E2 82 at the end of input is
        // incomplete instead.
        while (taken < range.width) {
            if (index + taken >= bytes.size()) {
                return "incomplete utf-8 byte sequence from index " + std::to_string(index);
            }
            const auto next = static_cast<unsigned char>(bytes[index + taken]);
            const auto low = taken == 1 ? range.second_low : static_cast<unsigned char>(0x80);
            const auto high = taken == 1 ? range.second_high : static_cast<unsigned char>(0xBF);
            if (next < low || next > high) {
                break;
            }
            ++taken;
        }
        return "invalid utf-8 sequence of " + std::to_string(taken) + " bytes from index " +
               std::to_string(index);
    }
    return {};
}

std::expected<std::string, std::string> utf8_text(std::string bytes) {
    if (text::is_valid_utf8(bytes)) {
        return bytes;
    }
    return std::unexpected(utf8_error_text(bytes));
}

}  // namespace zuvo::plugin_manager
