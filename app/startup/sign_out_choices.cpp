/*
 * Converts the sign-out marker's record between JSON text and `Choices`, with the struct's
 * `json_description` driving both directions.
 */
#include "app/startup/sign_out_choices.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::startup {

namespace {

namespace json = zuvo::json;

}  // namespace

std::expected<Choices, std::string> read_choices(std::string_view text) {
    return json::read_text<Choices>(text);
}

std::string write_choices(const Choices& choices) {
    return json::write(choices);
}

}  // namespace zuvo::app::startup
