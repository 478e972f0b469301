#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace zuvo::platform::shell {

// A request with headers, as both shells carry it inside their messages.
struct RawRequest {
    RequestHeaders headers;
    Payload payload;
};

// Reads the member `raw` of a message: an object with `headers` (header names to text values)
// and either `body` (the bytes in standard padded base64) or `json` (a JSON body). The reason of
// a refusal names the member at fault.
std::expected<RawRequest, std::string> read_raw_request(const nlohmann::json& raw);

// A request header, its name matched in any letter case. A value counts only when every byte is
// visible ASCII (tab or 0x20 to 0x7E); any other value reads as absent.
std::optional<std::string_view> raw_header(const RequestHeaders& headers, std::string_view name);

// "__CHANNEL__:" followed by a channel's decimal number (unsigned 32-bit, optional leading
// "+"), as the page names an event channel inside a header.
std::optional<ChannelId> parse_channel_header(std::string_view text);

}  // namespace zuvo::platform::shell
