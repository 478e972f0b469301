/*
 * Reads the two numbers that show whether a sign-out was finished since the last look. The
 * finished count is a file size, so no content is parsed; the seen counter is text and is parsed
 * strictly, after trimming Unicode whitespace.
 */
#include "app/startup/sign_out_counters.hpp"

#include <array>
#include <charconv>
#include <system_error>

namespace zuvo::app::startup {

namespace {

// The UTF-8 forms of the Unicode White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> wide_whitespace = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_whitespace(char byte) {
    // The range from `\t` to `\r` takes in line feed, vertical tab and form feed as well.
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// The length of the whitespace character at the front (or back) of `text`, 0 when there is none.
std::size_t whitespace_length(std::string_view text, bool at_front) {
    if (text.empty()) {
        return 0;
    }
    if (is_ascii_whitespace(at_front ? text.front() : text.back())) {
        return 1;
    }
    auto matches = [&](std::string_view form) {
        return at_front ? text.starts_with(form) : text.ends_with(form);
    };
    for (std::string_view form : wide_whitespace) {
        if (matches(form)) {
            return form.size();
        }
    }
    return 0;
}

}  // namespace

std::expected<std::uint64_t, std::string> finished_sign_out_count(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // Only a missing file means zero; any other error is passed on, since a wrong zero would hide
    // finished sign-outs.
    if (error == std::errc::no_such_file_or_directory) {
        return 0;
    }
    if (error) {
        return std::unexpected(error.message());
    }
    return static_cast<std::uint64_t>(size);
}

std::optional<std::uint64_t> parse_seen_counter(std::string_view content) {
    // For the bytes C2 A0 followed by " +12\n", the front loses two bytes and then one, the back
    // loses one, and "+12" is left.
    while (std::size_t length = whitespace_length(content, true)) {
        content.remove_prefix(length);
    }
    while (std::size_t length = whitespace_length(content, false)) {
        content.remove_suffix(length);
    }
    // One sign is dropped, after the trimming, so "++5" and "+ 5" both fail the digit check.
    if (content.starts_with('+')) {
        content.remove_prefix(1);
    }
    // Every byte must be a digit, so bytes that are not UTF-8 can never pass.
    if (content.empty() || content.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), value);
    // 18446744073709551616, one above the largest 64-bit value, is all digits but ends here as out
    // of range.
    if (error != std::errc{} || end != content.data() + content.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zuvo::app::startup
