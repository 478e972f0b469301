#include "core/json/text_bound.hpp"

#include "core/json/writer.hpp"

namespace zuvo::json {
namespace {

// A string is written with its quotes, and no byte takes more than "\u00XX".
constexpr std::size_t longest_escape = 6;
// The longest number, boolean or null the writer makes.
constexpr std::size_t longest_scalar = 32;

std::size_t string_bound(const std::string& text) {
    return 2 + longest_escape * text.size();
}

}  // namespace

std::size_t compact_text_bound(const nlohmann::json& value) {
    if (value.is_string()) {
        return string_bound(value.get_ref<const std::string&>());
    }
    if (value.is_object()) {
        std::size_t bound = 2;
        for (const auto& [key, member] : value.items()) {
            bound += string_bound(key) + 2 + compact_text_bound(member);
        }
        return bound;
    }
    if (value.is_array()) {
        std::size_t bound = 2;
        for (const auto& element : value) {
            bound += 1 + compact_text_bound(element);
        }
        return bound;
    }
    return longest_scalar;
}

bool compact_array_fits(std::span<const nlohmann::json> values, std::size_t limit) {
    std::size_t bytes = values.empty() ? 2 : values.size() + 1;
    for (const nlohmann::json& value : values) {
        if (bytes > limit) {
            return false;
        }
        bytes += compact_size(value);
    }
    return bytes <= limit;
}

}  // namespace zuvo::json
