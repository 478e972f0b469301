#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// The runs of one workflow as a community relay lists them: GET "/workflows/<id>/runs" with
// `limit` and, after the first page, `before` and `before_id` (the time and id of the last run
// shown). `run_count` runs, newest first, one a minute; a page holds the runs older than the
// cursor, at most `limit`, under "runs". Nothing for any other request.
std::optional<ScriptedReply> answer_workflow_runs(const RecordedRequest& request,
                                                  std::string_view workflow_id, int run_count);

}  // namespace zuvo::testing
