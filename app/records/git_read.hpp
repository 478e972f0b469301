#pragma once

#include <optional>
#include <string>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The `read` argument of a project repository read: whose repository, which one, and
// optionally which commit and path. The array form holds all four (null for none).
struct GitRead {
    std::string owner;
    std::string dtag;
    std::optional<std::string> commit;
    std::optional<std::string> path;

    friend bool operator==(const GitRead&, const GitRead&) = default;

    static constexpr auto json_description =
        json::record("GitRead", json::field("owner", &GitRead::owner), json::field("dtag", &GitRead::dtag),
                     json::field("commit", &GitRead::commit), json::field("path", &GitRead::path))
            .refuse_unknown_keys();
};

}  // namespace zuvo::app::records
