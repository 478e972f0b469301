/*
 * Holds the chat pane's state inside a huddle view: a status with its error, what the person may
 * do, counters and the message rows. The description ties each member to its JSON key, and
 * huddle_discussion_validate then sets the limits on text and rows.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/discussion_rows.hpp"
#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The chat pane of a huddle window, computed by the main window's page.
struct Discussion {
    // When present it must be UUID text; an absent one passes.
    std::optional<std::string> composer;
    std::uint64_t version = 0;
    bool history_limited = false;
    // One of ready, error or loading; the empty default fails validation.
    std::string status;
    std::optional<std::string> error;
    bool writable = false;
    bool sending = false;
    std::uint64_t sent = 0;
    bool has_more = false;
    // At most 200 rows pass validation.
    std::vector<DiscussionRow> rows;

    friend bool operator==(const Discussion&, const Discussion&) = default;

    static constexpr auto json_description =
        json::record("Discussion", json::field("composer", &Discussion::composer).defaulted(),
                     json::field("version", &Discussion::version),
                     json::field("historyLimited", &Discussion::history_limited),
                     json::field("status", &Discussion::status), json::field("error", &Discussion::error),
                     json::field("writable", &Discussion::writable),
                     json::field("sending", &Discussion::sending), json::field("sent", &Discussion::sent),
                     json::field("hasMore", &Discussion::has_more), json::field("rows", &Discussion::rows))
            .refuse_unknown_keys();
};

}  // namespace zuvo::app::records
