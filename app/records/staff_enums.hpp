#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

// The closed lists of names in staff requests and answers. Each reads from its name as a string
// or from an object whose only key is the name and whose value is null or {}; names match
// exactly, letter case included.
namespace zuvo::app::records {

enum class ReportAction { Delete, Kick, Ban, Timeout, Dismiss, Escalate };
enum class FeedbackStatus { New, Reviewed, Archived };
enum class Role { Operator, Moderator };
enum class RestrictionKind { Ban, Timeout };
enum class DirectActionKind { Ban, Timeout, Delete };
enum class ReportStatus { Open, Processing, Resolved, Dismissed, Escalated };
enum class ReportScope { All };
enum class CommunityRole { Owner, Admin, Member };
enum class RoleSource { Config, OwnerFallback, Db };

constexpr auto json_description(json::Type<ReportAction>) {
    return json::enumeration<ReportAction>({{ReportAction::Delete, "delete"},
                                            {ReportAction::Kick, "kick"},
                                            {ReportAction::Ban, "ban"},
                                            {ReportAction::Timeout, "timeout"},
                                            {ReportAction::Dismiss, "dismiss"},
                                            {ReportAction::Escalate, "escalate"}})
        .accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<FeedbackStatus>) {
    return json::enumeration<FeedbackStatus>({{FeedbackStatus::New, "new"},
                                              {FeedbackStatus::Reviewed, "reviewed"},
                                              {FeedbackStatus::Archived, "archived"}})
        .accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<Role>) {
    return json::enumeration<Role>({{Role::Operator, "operator"}, {Role::Moderator, "moderator"}})
        .accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<RestrictionKind>) {
    return json::enumeration<RestrictionKind>(
               {{RestrictionKind::Ban, "ban"}, {RestrictionKind::Timeout, "timeout"}})
        .accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<DirectActionKind>) {
    return json::enumeration<DirectActionKind>({{DirectActionKind::Ban, "ban"},
                                                {DirectActionKind::Timeout, "timeout"},
                                                {DirectActionKind::Delete, "delete"}})
        .accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<ReportStatus>) {
    return json::enumeration<ReportStatus>({{ReportStatus::Open, "open"},
                                            {ReportStatus::Processing, "processing"},
                                            {ReportStatus::Resolved, "resolved"},
                                            {ReportStatus::Dismissed, "dismissed"},
                                            {ReportStatus::Escalated, "escalated"}})
        .accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<ReportScope>) {
    return json::enumeration<ReportScope>({{ReportScope::All, "all"}}).accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<CommunityRole>) {
    return json::enumeration<CommunityRole>({{CommunityRole::Owner, "owner"},
                                             {CommunityRole::Admin, "admin"},
                                             {CommunityRole::Member, "member"}})
        .accepting_empty_map_as_unit();
}
constexpr auto json_description(json::Type<RoleSource>) {
    return json::enumeration<RoleSource>({{RoleSource::Config, "config"},
                                          {RoleSource::OwnerFallback, "owner_fallback"},
                                          {RoleSource::Db, "db"}})
        .accepting_empty_map_as_unit();
}

std::expected<ReportAction, std::string> report_action_from_value(const nlohmann::json& value);
std::expected<FeedbackStatus, std::string> feedback_status_from_value(const nlohmann::json& value);
std::expected<Role, std::string> staff_role_from_value(const nlohmann::json& value);
std::expected<RestrictionKind, std::string> restriction_kind_from_value(const nlohmann::json& value);
std::expected<DirectActionKind, std::string> direct_action_kind_from_value(const nlohmann::json& value);
std::expected<ReportStatus, std::string> report_status_from_value(const nlohmann::json& value);
std::expected<ReportScope, std::string> report_scope_from_value(const nlohmann::json& value);

// The role and role source in staff answers, where null means none. A name given as a single-key
// map must hold null there; the empty map that requests may hold is refused.
std::expected<std::optional<Role>, std::string> role_from_value(const nlohmann::json& value);
std::expected<std::optional<CommunityRole>, std::string> community_role_from_value(
    const nlohmann::json& value);
std::expected<std::optional<RoleSource>, std::string> source_from_value(const nlohmann::json& value);

// The `query` of the request that lists reports; every key optional (absent or null), any other
// key refused.
struct ReportsQuery {
    std::optional<std::string> community_id;
    std::optional<ReportStatus> status;
    std::optional<std::uint32_t> limit;
    std::optional<ReportScope> scope;

    friend bool operator==(const ReportsQuery&, const ReportsQuery&) = default;

    static constexpr auto json_description =
        json::record("ReportsQuery", json::field("communityId", &ReportsQuery::community_id),
                     json::field("status", &ReportsQuery::status), json::field("limit", &ReportsQuery::limit),
                     json::field("scope", &ReportsQuery::scope))
            .refuse_unknown_keys();
};

std::expected<ReportsQuery, std::string> decode_reports_query(const nlohmann::json& value);

}  // namespace zuvo::app::records
