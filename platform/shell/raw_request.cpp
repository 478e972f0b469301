/*
 * Turns a message's raw member into headers and a payload, and reads single headers back out.
 * Checks run in order, headers before body, and the first failure ends the reading. Header names
 * keep the page's letter case in the map, so case is folded at lookup instead.
 */
#include "platform/shell/raw_request.hpp"

#include <algorithm>
#include <cstdint>

#include "core/text/base64.hpp"
#include "core/text/decimal_text.hpp"

namespace zuvo::platform::shell {

namespace {

constexpr std::string_view channel_prefix = "__CHANNEL__:";

char lower_ascii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

bool same_name(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) { return lower_ascii(a) == lower_ascii(b); });
}

bool is_visible_ascii(std::string_view value) {
    return std::ranges::all_of(value, [](char character) {
        // As an unsigned value, a byte of UTF-8 text such as 0xC3 is 195 and fails the upper
        // bound; an empty value passes.
        const auto byte = static_cast<unsigned char>(character);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
    });
}

}  // namespace

std::expected<RawRequest, std::string> read_raw_request(const nlohmann::json& raw) {
    if (!raw.is_object()) {
        return std::unexpected("`raw` must be an object");
    }
    RawRequest request;
    if (const auto headers = raw.find("headers"); headers != raw.end()) {
        if (!headers->is_object()) {
            return std::unexpected("`raw.headers` must be an object");
        }
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string()) {
                return std::unexpected("`raw.headers` values must be strings");
            }
            request.headers.emplace(name, value.get<std::string>());
        }
    }
    const auto encoded = raw.find("body");
    const auto json_body = raw.find("json");
    // The two sides are equal when both members are missing or both are present. Presence alone
    // counts, so "json": null is accepted as a body.
    if ((encoded == raw.end()) == (json_body == raw.end())) {
        return std::unexpected("`raw` needs exactly one of `body` and `json`");
    }
    if (json_body != raw.end()) {
        request.payload = *json_body;
        return request;
    }
    if (!encoded->is_string()) {
        return std::unexpected("`raw.body` must be a base64 string");
    }
    // get_ref throws on a value of another type, hence the string check before it.
    auto bytes = text::base64_decode(encoded->get_ref<const std::string&>());
    if (!bytes) {
        return std::unexpected("`raw.body` must be a base64 string");
    }
    RawBody body;
    body.bytes.resize(bytes->size());
    std::ranges::transform(*bytes, body.bytes.begin(), [](std::uint8_t byte) { return std::byte{byte}; });
    request.payload = std::move(body);
    return request;
}

std::optional<std::string_view> raw_header(const RequestHeaders& headers, std::string_view name) {
    for (const auto& [header, value] : headers) {
        if (same_name(header, name)) {
            // The map can hold both "Range" and "range"; "Range" comes first, as capitals sort
            // lower, and a refused value there ends the search without trying the other.
            if (!is_visible_ascii(value)) {
                return std::nullopt;
            }
            // The view points into `headers` and lasts only as long as that entry.
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

std::optional<ChannelId> parse_channel_header(std::string_view text) {
    if (!text.starts_with(channel_prefix)) {
        return std::nullopt;
    }
    // "__CHANNEL__:42" gives 42; the prefix itself must match in exact letter case.
    return text::parse_plain_decimal(text.substr(channel_prefix.size()), UINT32_MAX);
}

}  // namespace zuvo::platform::shell
