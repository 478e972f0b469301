/*
 * Small shape tests on single tags and values, which the rules for whole events combine.
 */
#include "app/relay/channels/channel_tag_forms.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/text/hex.hpp"

namespace zuvo::app::relay::channels {

bool is_time_to_live(std::string_view value) {
    if (value.empty() || value.front() == '0' ||
        !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Parsing into 32 bits sets the upper bound: "2147483648" has only digits but overflows, which
    // from_chars reports as an error.
    std::int32_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    return error == std::errc() && end == value.data() + value.size() && seconds > 0;
}

bool is_name_value_tag(const crypto::Tag& tag) {
    return tag.size() == 2;
}

bool is_name_value_tag(const crypto::Tag& tag, std::string_view name) {
    // The size is tested first, so an empty tag is refused before its name is read.
    return tag.size() == 2 && tag[0] == name;
}

bool is_tag_named_one_of(const crypto::Tag& tag, std::initializer_list<std::string_view> names) {
    return !tag.empty() && std::ranges::find(names, tag[0]) != names.end();
}

bool is_signature_text(std::string_view value) {
    return text::is_lower_hex(value, 128);
}

}  // namespace zuvo::app::relay::channels
