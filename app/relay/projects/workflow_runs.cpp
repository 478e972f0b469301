/*
 * Builds the URL that reads one page of a workflow's runs. The id and the cursor are judged first,
 * then the origin is parsed, and last the path and the encoded query are joined to it. With both a
 * bad id and a bad origin, the caller therefore gets the workflow message.
 */
#include "app/relay/projects/workflow_runs.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/relay/client/relay_origin.hpp"
#include "core/text/uuid_text.hpp"
#include "core/url/form_urlencoded.hpp"

namespace zuvo::app::relay::projects {
namespace {

constexpr std::size_t page_size = 20;
constexpr std::size_t fewest_time_bytes = 11;
constexpr std::size_t most_time_bytes = 40;

bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

bool is_time_byte(char byte) {
    return is_digit(byte) || byte == '+' || byte == '-' || byte == '.' || byte == ':' || byte == 'T' ||
           byte == 'Z';
}

// A run's time as the relay writes it: a YYYY-MM-DD date, a 'T' and whatever time follows.
bool is_run_time(std::string_view text) {
    // The length test comes first because the indexes below reach byte 10, which needs at least 11
    // bytes.
    if (text.size() < fewest_time_bytes || text.size() > most_time_bytes ||
        !std::ranges::all_of(text, is_time_byte)) {
        return false;
    }
    const auto digits_at = [&](std::size_t from, std::size_t count) {
        return std::all_of(text.begin() + from, text.begin() + from + count, is_digit);
    };
    // Judges the shape of the date and not the calendar; the bytes after the 'T' have passed the
    // alphabet test alone.
    return digits_at(0, 4) && text[4] == '-' && digits_at(5, 2) && text[7] == '-' && digits_at(8, 2) &&
           text[10] == 'T';
}

}  // namespace

std::expected<url::Url, std::string> build_workflow_runs_query(
    std::string_view origin, std::string_view id, const std::optional<records::WorkflowCursor>& cursor) {
    const auto refuse = [] { return std::unexpected(std::string(invalid_workflow_read_error)); };
    if (!text::is_lowercase_uuid(id)) {
        return refuse();
    }
    if (cursor && (!text::is_lowercase_uuid(cursor->before_id) || !is_run_time(cursor->before))) {
        return refuse();
    }
    auto relay_origin = parse_relay_origin(origin);
    if (!relay_origin) {
        return std::unexpected(std::move(relay_origin.error()));
    }
    std::vector<std::pair<std::string, std::string>> pairs = {{"limit", std::to_string(page_size)}};
    if (cursor) {
        pairs.emplace_back("before", cursor->before);
        pairs.emplace_back("before_id", cursor->before_id);
    }
    // The id enters the path unescaped, which its UUID check allows. The query must be encoded,
    // since a bare '+' in a time offset would read as a space.
    auto url = relay_origin->join("/workflows/" + std::string(id) + "/runs?" +
                                  url::form_urlencode_pairs(url::FormPairs(pairs.begin(), pairs.end())));
    if (!url) {
        return refuse();
    }
    return std::move(*url);
}

}  // namespace zuvo::app::relay::projects
