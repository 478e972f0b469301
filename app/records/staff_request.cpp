/*
 * Turns one parsed call into its route's alternative, passing on the reader's failure text.
 */
#include "app/records/staff_request.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::expected<StaffRequest, std::string> read_staff_request(const nlohmann::json& value) {
    return json::read_value<StaffRequest>(value);
}

}  // namespace zuvo::app::records
