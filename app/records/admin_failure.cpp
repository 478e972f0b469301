/*
 * Builds the JSON object for a failed staff API request, with absent values written as null so
 * that those keys stay present.
 */
#include "app/records/admin_failure.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

nlohmann::json encode_admin_failure(const AdminFailure& failure) {
    nlohmann::json value = nlohmann::json::object();
    // The category's name comes from its description, so the two can never disagree.
    for (const auto& each : json::description<Category>.names) {
        // A category missing from the description would leave the key out, so name each new one
        // there.
        if (each.value == failure.category) {
            value["category"] = std::string(each.name);
        }
    }
    // Both branches need the same type, hence the explicit JSON null.
    value["status"] = failure.status ? nlohmann::json(*failure.status) : nlohmann::json(nullptr);
    value["bodyComplete"] = failure.body_complete;
    value["bodyEmpty"] = failure.body_empty;
    value["code"] = failure.code ? nlohmann::json(*failure.code) : nlohmann::json(nullptr);
    value["notSent"] = failure.not_sent;
    value["authLost"] = failure.auth_lost;
    value["message"] = failure.message;
    return value;
}

}  // namespace zuvo::app::records
