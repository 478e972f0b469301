#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

inline constexpr std::size_t channel_name_character_limit = 120;
inline constexpr std::size_t channel_about_character_limit = 1000;
inline constexpr std::size_t topic_tag_limit = 8;
// Times at or past 2^53 cannot be read exactly by the interface's JavaScript.
inline constexpr std::uint64_t safe_integer_bound = std::uint64_t{1} << 53;

// A channel's time-to-live in seconds: ASCII digits without a leading "0" whose value is 1 to
// 2,147,483,647. (Where an empty value is allowed, callers accept it before asking.)
bool is_time_to_live(std::string_view value);

// A tag of exactly two strings, a name and a value; with `name`, of that name.
bool is_name_value_tag(const crypto::Tag& tag);
bool is_name_value_tag(const crypto::Tag& tag, std::string_view name);

// A tag with at least a name, and that name one of `names`.
bool is_tag_named_one_of(const crypto::Tag& tag, std::initializer_list<std::string_view> names);

// A BIP-340 signature: exactly 128 characters of '0' to '9' and 'a' to 'f'.
bool is_signature_text(std::string_view value);

}  // namespace zuvo::app::relay::channels
