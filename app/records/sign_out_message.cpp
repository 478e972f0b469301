/*
 * Wraps a message text in a one-key JSON object, copying the text.
 */
#include "app/records/sign_out_message.hpp"

#include <string>

namespace zuvo::app::records {

nlohmann::json encode_message_value(std::string_view message) {
    return nlohmann::json{{"message", std::string(message)}};
}

}  // namespace zuvo::app::records
