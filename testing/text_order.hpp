#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// JSON text read back with every object's keys in the order the text gives them, for the tests
// of what a writer wrote.
namespace zuvo::testing {

// Discarded when the text is not JSON.
inline nlohmann::ordered_json in_text_order(std::string_view text) {
    return nlohmann::ordered_json::parse(text, nullptr, false);
}

// An object's keys in the order of its text; none for anything else.
inline std::vector<std::string> keys_in_text_order(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    if (object.is_object()) {
        for (const auto& [key, value] : object.items()) {
            keys.push_back(key);
        }
    }
    return keys;
}

}  // namespace zuvo::testing
