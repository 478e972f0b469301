#include "app/small_commands/repositories_folder.hpp"

#include <system_error>

#include "app/relay/folder_text.hpp"

namespace zuvo::app::small_commands {
namespace {

// Code points below U+0020, and U+007F to U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        if (byte == 0xC2 && index + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[index + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

// White space beyond ASCII, in UTF-8.
constexpr std::string_view unicode_spaces[] = {
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The length of the white-space character that `text` begins (or ends) with, or 0.
std::size_t leading_space(std::string_view text) {
    if (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                          text.front() == '\v' || text.front() == '\f' || text.front() == '\r')) {
        return 1;
    }
    for (const std::string_view space : unicode_spaces) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

std::size_t trailing_space(std::string_view text) {
    if (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                          text.back() == '\v' || text.back() == '\f' || text.back() == '\r')) {
        return 1;
    }
    for (const std::string_view space : unicode_spaces) {
        if (text.ends_with(space)) {
            return space.size();
        }
    }
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (const std::size_t length = leading_space(text)) {
        text.remove_prefix(length);
    }
    while (const std::size_t length = trailing_space(text)) {
        text.remove_suffix(length);
    }
    return text;
}

}  // namespace

std::expected<std::string, std::string> validate_repositories_folder(
    std::string_view typed, const std::optional<std::filesystem::path>& home) {
    if (typed.size() > longest_repositories_path || has_control_character(typed)) {
        return std::unexpected(std::string(invalid_repositories_folder_text));
    }
    const std::filesystem::path path = relay::expand_home(trimmed(typed), home);
    if (!path.is_absolute()) {
        return std::unexpected(std::string(repositories_folder_not_absolute_text));
    }
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) {
        return std::unexpected(std::string(repositories_folder_unavailable_text));
    }
    std::filesystem::directory_iterator listing(canonical, error);
    if (error || !std::filesystem::is_directory(canonical, error)) {
        return std::unexpected(std::string(repositories_folder_not_accessible_text));
    }
    // The folder was resolved through links, so the home folder is compared in the same form.
    std::optional<std::filesystem::path> canonical_home = home;
    if (home) {
        if (auto resolved = std::filesystem::canonical(*home, error); !error) {
            canonical_home = std::move(resolved);
        }
    }
    return relay::folder_path_utf8(canonical, canonical_home);
}

}  // namespace zuvo::app::small_commands
