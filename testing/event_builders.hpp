#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"
#include "core/crypto/event_signing.hpp"

namespace zuvo::testing {

using Tags = std::vector<crypto::Tag>;

inline constexpr std::uint64_t sample_created_at = 1'700'000'000;
inline constexpr std::uint64_t two_to_the_53 = std::uint64_t{1} << 53;

// 64 copies of one lowercase hexadecimal digit: a public key or event id of the right form.
inline std::string hex64(char digit) {
    return std::string(64, digit);
}

// A lowercase version-4 UUID whose digits are all `digit`, apart from the version and variant.
inline std::string uuid_of(char digit) {
    std::string text = std::string(8, digit) + "-" + std::string(4, digit) + "-4" + std::string(3, digit) +
                       "-8" + std::string(3, digit) + "-" + std::string(12, digit);
    return text;
}

// An unsigned event as the interface sends it. (Tags are typed: a braced list of two-string
// lists would make a JSON object.)
inline nlohmann::json event_json(std::uint16_t kind, Tags tags, std::string content = "",
                                 std::uint64_t created_at = sample_created_at) {
    return {{"created_at", created_at},
            {"kind", kind},
            {"tags", std::move(tags)},
            {"content", std::move(content)}};
}

// `count` tags ["p", key], each key different.
inline Tags distinct_key_tags(std::size_t count, std::string_view name = "p") {
    Tags tags;
    for (std::size_t index = 0; index < count; ++index) {
        std::string key = hex64('a');
        const std::string digits = std::to_string(index);
        key.replace(key.size() - digits.size(), digits.size(), digits);
        tags.push_back({std::string(name), key});
    }
    return tags;
}

// A text whose JSON writer's form is as long as a text that is hard to write: control
// characters, DEL, quotes, U+2028 and characters above U+FFFF.
inline std::string awkward_text() {
    return std::string("a\x01\x1f\x7f\"\\/\t\n\r\u2028\u2029\U0001F600\u00e9 ") + std::string(1, '\0') +
           "end";
}

// Pads the content of `event` until the canonical form of the event by a 64-digit author is
// exactly `size` bytes: first with `filler` (a byte whose written form may be longer), then with
// `one_byte_filler`, and ends it with `tail`.
inline nlohmann::json with_canonical_size(nlohmann::json event, std::size_t size, char filler,
                                          char one_byte_filler, std::string_view tail = "") {
    crypto::EventTemplate form;
    form.created_at = event["created_at"];
    form.kind = event["kind"];
    form.tags = event["tags"].get<std::vector<crypto::Tag>>();
    const std::string head = event["content"];
    const auto measure = [&](std::size_t fillers, std::size_t single_bytes) {
        form.content = head + std::string(fillers, filler) + std::string(single_bytes, one_byte_filler) +
                       std::string(tail);
        return crypto::canonical_event_text(hex64('a'), form).value().size();
    };
    const std::size_t base = measure(0, 0);
    const std::size_t step = measure(1, 0) - base;
    const std::size_t fillers = (size - base) / step;
    const std::size_t single_bytes = (size - base) % step;
    measure(fillers, single_bytes);
    event["content"] = form.content;
    return event;
}

}  // namespace zuvo::testing
