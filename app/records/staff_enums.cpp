/*
 * Reads staff enum names and the reports query from parsed JSON, returning either the value or an
 * error text. Request names go straight through their descriptions. The three optional answer
 * names share one helper, which adds the stricter rule for single-key maps.
 */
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

namespace {

// Requests may give a name as a single-key map holding an empty map; an answer's map must hold
// null, as the service writes it.
template <class E>
std::expected<std::optional<E>, std::string> optional_answer_name(const nlohmann::json& value) {
    // Reading comes first, so an unknown name fails with the reader's own error. A successful read
    // of an object also means it has its one key, which makes begin() valid in the check below.
    auto read = json::read_value<std::optional<E>>(value);
    // For Role, {"operator":{}} passes the read, because its description accepts an empty map, and
    // is refused here; {"operator":null} passes both.
    if (read && value.is_object() && !value.begin()->is_null()) {
        return std::unexpected(std::string("invalid type: map, expected unit"));
    }
    // JSON null gives a successful but empty optional, so callers must tell that apart from an
    // error.
    return read;
}

}  // namespace

std::expected<std::optional<Role>, std::string> role_from_value(const nlohmann::json& value) {
    return optional_answer_name<Role>(value);
}

std::expected<std::optional<CommunityRole>, std::string> community_role_from_value(
    const nlohmann::json& value) {
    return optional_answer_name<CommunityRole>(value);
}

std::expected<std::optional<RoleSource>, std::string> source_from_value(const nlohmann::json& value) {
    return optional_answer_name<RoleSource>(value);
}

std::expected<ReportsQuery, std::string> decode_reports_query(const nlohmann::json& value) {
    return json::read_value<ReportsQuery>(value);
}

}  // namespace zuvo::app::records
