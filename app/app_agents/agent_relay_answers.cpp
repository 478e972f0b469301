/*
 * Judges a relay's answer: whether an event was stored, and which text a refusal becomes. Both
 * judgements parse the same bounded prefix, and one that is not valid JSON becomes null and fails
 * their object checks. Neither keeps state between calls.
 */
#include "app/app_agents/agent_relay_answers.hpp"

#include <nlohmann/json.hpp>

#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::app_agents {
namespace {

constexpr std::size_t refusal_text_scalars = 300;

// The judged prefix as one JSON value (white space around it allowed); null when it is not one.
nlohmann::json judged_value(std::string_view body) {
    // An answer longer than the prefix is cut here, so JSON still open at the cut fails to parse
    // and counts as null.
    auto parsed = json::parse(body.substr(0, judged_answer_prefix));
    return parsed ? std::move(*parsed) : nlohmann::json(nullptr);
}

}  // namespace

std::string relay_error_text(std::uint16_t status, std::string_view body) {
    const nlohmann::json answer = judged_value(body);
    if (answer.is_object()) {
        const auto message = answer.find("message");
        const auto error = answer.find("error");
        // A `message` key wins even when its value is unusable: {"message":5,"error":"x"} with 400
        // gives "status 400".
        const auto reason = message != answer.end() ? message : error;
        if (reason != answer.end() && reason->is_string()) {
            return std::string(
                text::first_scalars(reason->get_ref<const std::string&>(), refusal_text_scalars));
        }
    }
    return "status " + std::to_string(status);
}

bool agent_event_accepted(std::uint16_t status, std::string_view body, std::string_view event_id) {
    if (status < 200 || status > 299) {
        return false;
    }
    const nlohmann::json answer = judged_value(body);
    if (!answer.is_object()) {
        return false;
    }
    const auto accepted = answer.find("accepted");
    const auto stored_id = answer.find("event_id");
    // The type checks come first because get and get_ref throw on another type; "accepted":"true"
    // is therefore false.
    return accepted != answer.end() && accepted->is_boolean() && accepted->get<bool>() &&
           stored_id != answer.end() && stored_id->is_string() &&
           stored_id->get_ref<const std::string&>() == event_id;
}

}  // namespace zuvo::app::app_agents
