#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/agent_connection/agent_connection.hpp"

namespace zuvo::agent_command {

// The headers every request of the run sends: names held in lower case, each standing where it
// was first added, one value per name.
class SessionHeaders {
public:
    using Entry = std::pair<std::string, std::string>;

    // Replaces the value of a name already present in its place, or adds the name at the end.
    void set(std::string_view lower_case_name, std::string value);
    [[nodiscard]] bool contains(std::string_view lower_case_name) const;
    [[nodiscard]] std::span<const Entry> entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// The record's headers in record order. A name must be 1 to 65535 token characters ("invalid
// HTTP header name"); a value may hold tab, visible ASCII, the space and bytes from 0x80 up, and
// nothing else ("failed to parse header value"). The first header that breaks a rule decides.
std::expected<SessionHeaders, std::string> session_headers_from(
    std::span<const agent_connection::Header> headers);

}  // namespace zuvo::agent_command
