#include "app/relay/project_git/git_child_environment.hpp"

#include <algorithm>
#include <string_view>

#include "core/text/utf8.hpp"

namespace zuvo::app::relay::project_git {
namespace {

constexpr std::u32string_view git_prefix = U"GIT_";
constexpr std::u32string_view search_path_name = U"path";

char32_t ascii_lower(char32_t point) {
    return point >= U'A' && point <= U'Z' ? point + (U'a' - U'A') : point;
}

// Names are read as text the way the system reads them, with bytes that are not UTF-8 replaced.
bool is_filtered(std::string_view name_bytes) {
    const std::u32string name = text::decode_utf8_lossy(name_bytes);
    if (name.starts_with(git_prefix)) {
        return true;
    }
    return std::ranges::equal(name, search_path_name, {}, ascii_lower);
}

}  // namespace

platform::Environment env_without_git_variables(const platform::Environment& environment) {
    platform::Environment kept;
    for (const auto& [name, value] : environment) {
        if (!is_filtered(name)) {
            kept.emplace_hint(kept.end(), name, value);
        }
    }
    return kept;
}

}  // namespace zuvo::app::relay::project_git
