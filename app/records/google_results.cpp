/*
 * Writes the Google account, status and call results as JSON text, shaped by their
 * json_description.
 */
#include "app/records/google_results.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_google_account(const GoogleAccount& account) {
    return json::write(account);
}

// Shares the account's stored form, so a field added there also shows up in this answer.
std::string encode_google_connection(const GoogleAccount& account) {
    return encode_google_account(account);
}

std::string encode_google_status(const GoogleStatus& status) {
    return json::write(status);
}

std::string encode_google_response(const GoogleRequestResult& result) {
    return json::write(result);
}

}  // namespace zuvo::app::records
