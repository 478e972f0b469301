/*
 * Answers a request for a workflow's runs from arithmetic alone: each run is computed from its
 * number n, so nothing is stored between calls and the same request gets the same page. The target
 * is matched first, then the query is decoded, and then the runs are walked from the newest until
 * the page is full.
 */
#include "testing/relay/workflow_runs_stand_in.hpp"

#include <charconv>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "core/url/form_urlencoded.hpp"

namespace zuvo::testing {
namespace {

// Run n (0 the newest) at 23:59 minus n minutes of one day, with an id that counts down too, so
// that the order by time and the order by id agree.
std::string run_time(int n) {
    // Run 0 gives 23:59 and run 61 gives 22:58. The hour stays valid for n up to 1439.
    char text[32];
    std::snprintf(text, sizeof text, "2026-01-01T%02d:%02d:00Z", 23 - n / 60, 59 - n % 60);
    return text;
}

std::string run_id(int n) {
    char text[40];
    // The zero padding makes text order equal number order, for n up to 999.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", 999 - n);
    return text;
}

}  // namespace

std::optional<ScriptedReply> answer_workflow_runs(const RecordedRequest& request,
                                                  std::string_view workflow_id, int run_count) {
    const std::string path = "/workflows/" + std::string(workflow_id) + "/runs";
    const std::string_view target = request.target;
    // The path must end the target or be followed by "?", so a longer path with the same beginning
    // is not answered.
    if (request.method != "GET" || !target.starts_with(path) ||
        (target.size() > path.size() && target[path.size()] != '?')) {
        return std::nullopt;
    }
    std::map<std::string, std::string> query;
    if (target.size() > path.size()) {
        // emplace keeps the first value when a name is repeated.
        for (auto& [name, value] : url::form_urldecode_pairs(target.substr(path.size() + 1))) {
            query.emplace(std::move(name), std::move(value));
        }
    }
    int limit = 20;
    if (const auto found = query.find("limit"); found != query.end()) {
        // from_chars leaves the limit at 20 when the text does not start with a number.
        std::from_chars(found->second.data(), found->second.data() + found->second.size(), limit);
    }
    nlohmann::json runs = nlohmann::json::array();
    for (int n = 0; n < run_count && static_cast<int>(runs.size()) < limit; ++n) {
        // Time and id compare as text, and equality skips too, so the cursor's own run is not
        // repeated: a cursor at run 19 starts the next page at run 20.
        if (query.contains("before") &&
            std::pair(run_time(n), run_id(n)) >= std::pair(query["before"], query["before_id"])) {
            continue;
        }
        // Runs 3, 10, 17 and so on fail. The commit hash is one hex digit repeated 40 times, "a"
        // for run 10.
        runs.push_back({{"id", run_id(n)},
                        {"name", "build and test"},
                        {"status", "completed"},
                        {"conclusion", n % 7 == 3 ? "failure" : "success"},
                        {"headSha", std::string(40, "0123456789abcdef"[n % 16])},
                        {"createdAt", run_time(n)}});
    }
    return ScriptedReply::with_body(200, nlohmann::json{{"runs", runs}}.dump());
}

}  // namespace zuvo::testing
