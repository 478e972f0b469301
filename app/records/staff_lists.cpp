/*
 * Tests whether a parsed answer matches a list shape by doing a full typed read, then dropping the
 * value and any failure text.
 */
#include "app/records/staff_lists.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

bool is_restriction_page(const nlohmann::json& body) {
    return json::read_value<Page<Restriction>>(body).has_value();
}

bool is_community_page(const nlohmann::json& body) {
    return json::read_value<Page<StaffCommunity>>(body).has_value();
}

bool is_member_items(const nlohmann::json& body) {
    return json::read_value<Items<Member>>(body).has_value();
}

}  // namespace zuvo::app::records
