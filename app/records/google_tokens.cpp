/*
 * Parses the token answer and the handed-over credential from JSON text, giving a filled record or
 * an error text.
 */
#include "app/records/google_tokens.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::expected<Granted, std::string> read_google_token_answer(std::string_view text) {
    return json::read_text<Granted>(text);
}

std::expected<Credential, std::string> read_google_credential(std::string_view text) {
    return json::read_text<Credential>(text);
}

}  // namespace zuvo::app::records
