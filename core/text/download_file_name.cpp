/*
 * Judges whether a text can serve as a file name, and builds numbered variants of a name. The two
 * tasks are separate: download_name_candidate neither checks the name it gets nor limits the
 * length of what it returns, so a caller has to judge the candidate itself. Names are cut by
 * split_file_name, whose parts are views into the caller's text and must not outlive it.
 */
#include "core/text/download_file_name.hpp"

#include <algorithm>
#include <array>

#include "core/text/utf8.hpp"

namespace zuvo::text {
namespace {

constexpr std::size_t longest_file_name = 255;
constexpr std::string_view forbidden_ascii = "\"*/:<>?\\|";

bool is_forbidden_character(char32_t character) {
    if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) {
        return true;
    }
    if (character < 0x80) {
        return forbidden_ascii.find(static_cast<char>(character)) != std::string_view::npos;
    }
    // Bidirectional marks and embeddings, which can make a name read as another extension.
    return character == 0x061C || character == 0x200E || character == 0x200F ||
           (character >= 0x202A && character <= 0x202E) || (character >= 0x2066 && character <= 0x2069);
}

// Looks only at what precedes the first dot, without trailing spaces and in either case: "con
// .txt" is cut to "con" and matches CON, while "COM0" and "console" pass.
bool is_reserved_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    if (base.size() != 3 && base.size() != 4) {
        return false;
    }
    std::string upper(base);
    std::ranges::transform(upper, upper.begin(), [](char byte) {
        return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
    });
    constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    if (std::ranges::find(plain, upper) != plain.end()) {
        return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

}  // namespace

bool is_usable_file_name(std::string_view name) {
    if (name.empty() || name.size() > longest_file_name || name == "." || name == "..") {
        return false;
    }
    // The emptiness check above must come first, because back() needs a character. Validity is
    // settled here, before the loop below steps through the code points.
    if (name.back() == ' ' || name.back() == '.' || !is_valid_utf8(name)) {
        return false;
    }
    if (is_reserved_device_name(name)) {
        return false;
    }
    for (const char* at = name.data(); at < name.data() + name.size();) {
        const CodePoint character = next_code_point(at, name.data() + name.size());
        if (is_forbidden_character(character.value)) {
            return false;
        }
        at += character.length;
    }
    return true;
}

FileNameParts split_file_name(std::string_view name) {
    constexpr std::string_view agent_marker = ".agent.";
    // The first marker wins over the last dot, so "a.agent.b.png" gives "a" and "agent.b.png". A
    // marker at the very start would leave an empty stem, so the name stays whole.
    if (const std::size_t agent = name.find(agent_marker); agent != std::string_view::npos) {
        if (agent == 0) {
            return {name, std::nullopt};
        }
        return {name.substr(0, agent), name.substr(agent + 1)};
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {name, std::nullopt};
    }
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string download_name_candidate(std::string_view name, unsigned index) {
    if (index == 0) {
        return std::string(name);
    }
    const FileNameParts parts = split_file_name(name);
    std::string candidate(parts.stem);
    candidate += " (" + std::to_string(index) + ")";
    // An empty extension loses its dot: "name." with index 1 becomes "name (1)".
    if (parts.extension && !parts.extension->empty()) {
        candidate += ".";
        candidate += *parts.extension;
    }
    return candidate;
}

}  // namespace zuvo::text
