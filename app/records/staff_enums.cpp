#include "app/records/staff_enums.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::expected<ReportAction, std::string> report_action_from_value(const nlohmann::json& value) {
    return json::read_value<ReportAction>(value);
}

std::expected<FeedbackStatus, std::string> feedback_status_from_value(const nlohmann::json& value) {
    return json::read_value<FeedbackStatus>(value);
}

std::expected<Role, std::string> staff_role_from_value(const nlohmann::json& value) {
    return json::read_value<Role>(value);
}

std::expected<RestrictionKind, std::string> restriction_kind_from_value(const nlohmann::json& value) {
    return json::read_value<RestrictionKind>(value);
}

std::expected<DirectActionKind, std::string> direct_action_kind_from_value(const nlohmann::json& value) {
    return json::read_value<DirectActionKind>(value);
}

std::expected<ReportStatus, std::string> report_status_from_value(const nlohmann::json& value) {
    return json::read_value<ReportStatus>(value);
}

std::expected<ReportScope, std::string> report_scope_from_value(const nlohmann::json& value) {
    return json::read_value<ReportScope>(value);
}

std::expected<ReportsQuery, std::string> decode_reports_query(const nlohmann::json& value) {
    return json::read_value<ReportsQuery>(value);
}

}  // namespace zuvo::app::records
