#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::records {

// {"message": text}, the JSON object value with which sign-out answers.
nlohmann::json encode_message_value(std::string_view message);

}  // namespace zuvo::app::records
