#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The kind of a staff API failure.
enum class Category { NotSent, Unauthorized, Forbidden, Unsupported, Rejected, Intercepted, Ambiguous };

constexpr auto json_description(json::Type<Category>) {
    return json::enumeration<Category>({{Category::NotSent, "notSent"},
                                        {Category::Unauthorized, "unauthorized"},
                                        {Category::Forbidden, "forbidden"},
                                        {Category::Unsupported, "unsupported"},
                                        {Category::Rejected, "rejected"},
                                        {Category::Intercepted, "intercepted"},
                                        {Category::Ambiguous, "ambiguous"}});
}

// The failure of a staff API request. It travels inside the staff answer envelope as a JSON
// object value, so its members come out in ascending byte order of the key.
struct AdminFailure {
    Category category = Category::NotSent;
    std::optional<std::uint16_t> status;
    bool body_complete = false;
    bool body_empty = false;
    std::optional<std::string> code;
    bool not_sent = false;
    bool auth_lost = false;
    std::string message;

    friend bool operator==(const AdminFailure&, const AdminFailure&) = default;

    static constexpr auto json_description = json::record(
        "AdminFailure", json::field("category", &AdminFailure::category),
        json::field("status", &AdminFailure::status),
        json::field("bodyComplete", &AdminFailure::body_complete),
        json::field("bodyEmpty", &AdminFailure::body_empty), json::field("code", &AdminFailure::code),
        json::field("notSent", &AdminFailure::not_sent), json::field("authLost", &AdminFailure::auth_lost),
        json::field("message", &AdminFailure::message));
};

// The failure as a JSON object value; an absent status or code is null.
nlohmann::json encode_admin_failure(const AdminFailure& failure);

}  // namespace zuvo::app::records
