#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How the answers of a hosted agent's community relay are judged. Only a bounded prefix of any
// answer is ever parsed, whatever its length.
namespace zuvo::app::app_agents {

// The bytes of an answer that are parsed for an acceptance or a refusal text.
inline constexpr std::size_t judged_answer_prefix = 16'384;

// The text a refusal becomes: the relay's `message` string, else (without a `message` key) its
// `error` string, cut to 300 characters and otherwise unchanged; else "status " and the status.
// The person sees it as it is, so whoever shows it must show it as text, never as markup.
std::string relay_error_text(std::uint16_t status, std::string_view body);

// Whether the relay stored the event: a 2xx whose answer (its judged prefix) is an object with
// `accepted` the JSON value true and `event_id` exactly the event's id.
bool agent_event_accepted(std::uint16_t status, std::string_view body, std::string_view event_id);

}  // namespace zuvo::app::app_agents
