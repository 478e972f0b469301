/*
 * Builds the refusal texts of a command call by joining fixed pieces with the given names, which
 * go in exactly as received, without escaping.
 */
#include "app/dispatch/argument_texts.hpp"

namespace zuvo::app::dispatch {
namespace {

// Copies every part into the result, so the views need to stay valid only during the call.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        text += part;
    }
    return text;
}

}  // namespace

std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return joined({"state not managed for field `", key, "` on command `", command,
                   "`. You must call `.manage()` before using this command"});
}

std::string command_not_found_text(std::string_view command) {
    return joined({"Command ", command, " not found"});
}

std::string command_not_allowed_text(std::string_view command) {
    return joined({"Command ", command, " not allowed by ACL"});
}

}  // namespace zuvo::app::dispatch
