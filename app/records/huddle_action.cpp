/*
 * Writes a huddle action message as JSON text and reads an Action, or an error text, from a
 * command's arguments.
 */
#include "app/records/huddle_action.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_huddle_action_message(const HuddleActionMessage& message) {
    return json::write(message);
}

std::expected<Action, std::string> read_huddle_action(const json::CommandArguments& arguments) {
    return arguments.required<Action>("action");
}

}  // namespace zuvo::app::records
