/*
 * Keeps the run's headers as a small ordered list and checks those that come from the connection
 * record. session_headers_from tests each name and value, lowers the name and hands both to set,
 * whose search through the list keeps one entry per name. Neither set nor contains lowers or
 * checks what it is given, so their callers must pass names in lower case.
 */
#include "agent-command/session_headers.hpp"

#include <algorithm>

#include "core/text/ascii_case.hpp"

namespace zuvo::agent_command {

namespace {

constexpr std::size_t longest_name = 65535;

// The characters HTTP allows in a token: a space, a colon or a byte from 0x80 up makes a name
// invalid.
bool is_token_character(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_|~`").find(static_cast<char>(byte)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
    return !name.empty() && name.size() <= longest_name && std::ranges::all_of(name, [](char byte) {
        return is_token_character(static_cast<unsigned char>(byte));
    });
}

bool is_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char character) {
        // Where char is signed, a byte from 0x80 up would compare as negative and be refused
        // without this cast.
        const auto byte = static_cast<unsigned char>(character);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

}  // namespace

void SessionHeaders::set(std::string_view lower_case_name, std::string value) {
    const auto found = std::ranges::find_if(
        m_entries, [lower_case_name](const Entry& entry) { return entry.first == lower_case_name; });
    if (found != m_entries.end()) {
        found->second = std::move(value);
        return;
    }
    m_entries.emplace_back(std::string(lower_case_name), std::move(value));
}

bool SessionHeaders::contains(std::string_view lower_case_name) const {
    return std::ranges::any_of(
        m_entries, [lower_case_name](const Entry& entry) { return entry.first == lower_case_name; });
}

std::expected<SessionHeaders, std::string> session_headers_from(
    std::span<const agent_connection::Header> headers) {
    SessionHeaders session_headers;
    for (const agent_connection::Header& header : headers) {
        if (!is_header_name(header.name)) {
            return std::unexpected(std::string("invalid HTTP header name"));
        }
        if (!is_header_value(header.value)) {
            return std::unexpected(std::string("failed to parse header value"));
        }
        // A later header of the same name wins but keeps the earlier place: "a" with "1", then "A"
        // with "2", leaves one entry, "a" with "2".
        session_headers.set(text::lowercase_ascii(header.name), header.value);
    }
    return session_headers;
}

}  // namespace zuvo::agent_command
