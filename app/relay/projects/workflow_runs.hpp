#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/relay_command_records.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::relay::projects {

inline constexpr std::string_view invalid_workflow_read_error = "Invalid workflow read";

// The URL of one page of a workflow's runs: the origin, "/workflows/<id>/runs" and the query
// `limit`=20, then with a cursor `before` and `before_id`, form-encoded. The id and the cursor's
// `beforeId` are lowercase hyphenated UUIDs, and its `before` a time that begins with a
// YYYY-MM-DD date and a 'T' (11 to 40 bytes of digits and "+-.:TZ"); otherwise
// `invalid_workflow_read_error`. A bad origin gives the origin's message.
std::expected<url::Url, std::string> build_workflow_runs_query(
    std::string_view origin, std::string_view id, const std::optional<records::WorkflowCursor>& cursor);

}  // namespace zuvo::app::relay::projects
