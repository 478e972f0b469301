#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

// The closed lists of names in staff requests and answers. Each reads from its name as a string
// or from an object whose only key is the name; names match exactly, letter case included, and
// the name is matched before the key's value is looked at. In a request that value may be null or
// {}; in an answer only null (see Answered below).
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
enum class ProbeStatus { Ok };
enum class AuthMode { Nip98, Disabled };
enum class ActionStatus { Pending, Enforcing, Succeeded, Failed, Cancelled };
enum class Reopened { Open };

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
// The names that only answers carry take null alone as the single key's value.
constexpr auto json_description(json::Type<CommunityRole>) {
    return json::enumeration<CommunityRole>({{CommunityRole::Owner, "owner"},
                                             {CommunityRole::Admin, "admin"},
                                             {CommunityRole::Member, "member"}});
}
constexpr auto json_description(json::Type<RoleSource>) {
    return json::enumeration<RoleSource>({{RoleSource::Config, "config"},
                                          {RoleSource::OwnerFallback, "owner_fallback"},
                                          {RoleSource::Db, "db"}});
}
constexpr auto json_description(json::Type<ProbeStatus>) {
    return json::enumeration<ProbeStatus>({{ProbeStatus::Ok, "ok"}});
}
constexpr auto json_description(json::Type<AuthMode>) {
    return json::enumeration<AuthMode>({{AuthMode::Nip98, "nip98"}, {AuthMode::Disabled, "disabled"}});
}
constexpr auto json_description(json::Type<ActionStatus>) {
    return json::enumeration<ActionStatus>({{ActionStatus::Pending, "pending"},
                                            {ActionStatus::Enforcing, "enforcing"},
                                            {ActionStatus::Succeeded, "succeeded"},
                                            {ActionStatus::Failed, "failed"},
                                            {ActionStatus::Cancelled, "cancelled"}});
}
constexpr auto json_description(json::Type<Reopened>) {
    return json::enumeration<Reopened>({{Reopened::Open, "open"}});
}

// A request-side enum as an answer carries it: the same names, but a single key's value must be
// null ({"ban":{}} is read in a request and refused in an answer).
template <class E>
struct Answered {
    E value{};

    friend bool operator==(const Answered&, const Answered&) = default;
};

template <class E>
constexpr auto json_description(json::Type<Answered<E>>) {
    constexpr auto& names = json::description<E>.names;
    json::Enumeration<Answered<E>, names.size()> strict{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        strict.names[index] = {Answered<E>{names[index].value}, names[index].name};
    }
    return strict;
}

// The wire name of a staff enum value, as its description writes it.
template <class E>
constexpr std::string_view staff_enum_name(E value) {
    for (const auto& each : json::description<E>.names) {
        if (each.value == value) {
            return each.name;
        }
    }
    return {};
}

std::expected<ReportAction, std::string> report_action_from_value(const nlohmann::json& value);
std::expected<FeedbackStatus, std::string> feedback_status_from_value(const nlohmann::json& value);
std::expected<Role, std::string> staff_role_from_value(const nlohmann::json& value);
std::expected<RestrictionKind, std::string> restriction_kind_from_value(const nlohmann::json& value);
std::expected<DirectActionKind, std::string> direct_action_kind_from_value(const nlohmann::json& value);
std::expected<ReportStatus, std::string> report_status_from_value(const nlohmann::json& value);
std::expected<ReportScope, std::string> report_scope_from_value(const nlohmann::json& value);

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
            .refuse_unknown_keys()
            .counting_extra_elements();
};

std::expected<ReportsQuery, std::string> decode_reports_query(const nlohmann::json& value);

}  // namespace zuvo::app::records
