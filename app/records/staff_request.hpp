/*
 * Takes the name under `route`, picks the matching StaffRequest alternative and fills it through
 * that struct's own `json_description`. The order of fields in a description is also the order of
 * the array form: {"route": "getReport", "id": "r1"} and ["getReport", "r1"] give equal requests.
 * Reordering fields therefore changes what an array call means, even though object calls still
 * read the same. A new route needs a struct, a place in the StaffRequest variant and a
 * `json::variant` entry with its wire name.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/records/staff_enums.hpp"
#include "core/json/describe.hpp"

// One staff API call as the interface describes it: {"route": "<name>", ...fields} or
// ["<name>", ...fields in declaration order]. Reading checks shape and JSON types only; the
// contents (UUIDs, keys, hosts, ranges, lengths) are the route table's to judge. Every route
// refuses keys outside its own.
namespace zuvo::app::records {

namespace staff_route {

// With no fields there is no member pointer from which to deduce the record type, so
// `json::record` gets it as a template argument. Any two probes compare equal.
struct Probe {
    friend bool operator==(const Probe&, const Probe&) = default;
    static constexpr auto json_description = json::record<Probe>("Probe").refuse_unknown_keys();
};

struct ListReports {
    // The list options sit in a nested record under `query`, whereas ListRestrictions and
    // ListCommunities take theirs as fields of the route itself.
    ReportsQuery query;

    friend bool operator==(const ListReports&, const ListReports&) = default;
    static constexpr auto json_description =
        json::record("ListReports", json::field("query", &ListReports::query)).refuse_unknown_keys();
};

struct GetReport {
    std::string id;

    friend bool operator==(const GetReport&, const GetReport&) = default;
    static constexpr auto json_description =
        json::record("GetReport", json::field("id", &GetReport::id)).refuse_unknown_keys();
};

struct ResolveReport {
    std::string id;
    // A ResolveReport built in code without setting this asks for a delete, so set it explicitly.
    ReportAction action = ReportAction::Delete;
    std::string request_id;
    // Comes before `reason` here but after it in DirectAction, so the array forms of the two
    // routes are not interchangeable at the end. Nothing here checks whether the chosen action has
    // a use for an expiration.
    std::optional<std::uint64_t> expiration_secs;
    std::optional<std::string> reason;

    friend bool operator==(const ResolveReport&, const ResolveReport&) = default;
    static constexpr auto json_description =
        json::record("ResolveReport", json::field("id", &ResolveReport::id),
                     json::field("action", &ResolveReport::action),
                     json::field("requestId", &ResolveReport::request_id),
                     json::field("expirationSecs", &ResolveReport::expiration_secs),
                     json::field("reason", &ResolveReport::reason))
            .refuse_unknown_keys();
};

// Takes the same `requestId` and optional `reason` as ResolveReport, but no action or expiration;
// sending either is refused as an unknown key.
struct ReopenReport {
    std::string id;
    std::string request_id;
    std::optional<std::string> reason;

    friend bool operator==(const ReopenReport&, const ReopenReport&) = default;
    static constexpr auto json_description =
        json::record("ReopenReport", json::field("id", &ReopenReport::id),
                     json::field("requestId", &ReopenReport::request_id),
                     json::field("reason", &ReopenReport::reason))
            .refuse_unknown_keys();
};

// Names an action as well as the report and, unlike resolving and reopening, has no `requestId`;
// sending one gives the refusal quoted at `read_staff_request`.
struct CancelReport {
    std::string id;
    std::string action_id;

    friend bool operator==(const CancelReport&, const CancelReport&) = default;
    static constexpr auto json_description =
        json::record("CancelReport", json::field("id", &CancelReport::id),
                     json::field("actionId", &CancelReport::action_id))
            .refuse_unknown_keys();
};

// Has no cursor or limit: since unknown keys are refused, {"route": "listFeedback", "limit": 10}
// fails instead of ignoring the limit.
struct ListFeedback {
    friend bool operator==(const ListFeedback&, const ListFeedback&) = default;
    static constexpr auto json_description = json::record<ListFeedback>("ListFeedback").refuse_unknown_keys();
};

struct GetFeedback {
    std::string id;

    friend bool operator==(const GetFeedback&, const GetFeedback&) = default;
    static constexpr auto json_description =
        json::record("GetFeedback", json::field("id", &GetFeedback::id)).refuse_unknown_keys();
};

struct SetFeedbackStatus {
    std::string id;
    // A plain enum, not the Answered wrapper of the feedback records, so a status taken from an
    // answer is of a different type. Left unset in code, it is New.
    FeedbackStatus status = FeedbackStatus::New;

    friend bool operator==(const SetFeedbackStatus&, const SetFeedbackStatus&) = default;
    static constexpr auto json_description =
        json::record("SetFeedbackStatus", json::field("id", &SetFeedbackStatus::id),
                     json::field("status", &SetFeedbackStatus::status))
            .refuse_unknown_keys();
};

struct ListOperators {
    friend bool operator==(const ListOperators&, const ListOperators&) = default;
    static constexpr auto json_description =
        json::record<ListOperators>("ListOperators").refuse_unknown_keys();
};

struct PutOperator {
    std::string pubkey;
    // Code that leaves this unset asks for the Operator role, so a caller granting another role
    // must assign it.
    Role role = Role::Operator;

    friend bool operator==(const PutOperator&, const PutOperator&) = default;
    static constexpr auto json_description =
        json::record("PutOperator", json::field("pubkey", &PutOperator::pubkey),
                     json::field("role", &PutOperator::role))
            .refuse_unknown_keys();
};

struct DeleteOperator {
    std::string pubkey;

    friend bool operator==(const DeleteOperator&, const DeleteOperator&) = default;
    static constexpr auto json_description =
        json::record("DeleteOperator", json::field("pubkey", &DeleteOperator::pubkey)).refuse_unknown_keys();
};

// Only the host is required. In the array form the cursor precedes the limit, so a limit goes in
// the third place after the route name.
struct ListRestrictions {
    std::string community_host;
    std::optional<std::string> cursor;
    // Holds at most 4294967295. An explicit 0 stays distinct from no limit, and the route table
    // decides whether it is acceptable.
    std::optional<std::uint32_t> limit;

    friend bool operator==(const ListRestrictions&, const ListRestrictions&) = default;
    static constexpr auto json_description =
        json::record("ListRestrictions", json::field("communityHost", &ListRestrictions::community_host),
                     json::field("cursor", &ListRestrictions::cursor),
                     json::field("limit", &ListRestrictions::limit))
            .refuse_unknown_keys();
};

struct LiftRestriction {
    std::string community_host;
    // Selects which restriction to lift; a request built in code without setting it lifts a ban.
    // In the array form it stands between the host and the key.
    RestrictionKind kind = RestrictionKind::Ban;
    std::string pubkey;

    friend bool operator==(const LiftRestriction&, const LiftRestriction&) = default;
    static constexpr auto json_description =
        json::record("LiftRestriction", json::field("communityHost", &LiftRestriction::community_host),
                     json::field("kind", &LiftRestriction::kind),
                     json::field("pubkey", &LiftRestriction::pubkey))
            .refuse_unknown_keys();
};

// `target` is the member's key for a ban or timeout and the event's id for a delete.
struct DirectAction {
    std::string community_host;
    // Ban is the initial value, so a request built in code with only a host and target set is a
    // ban. The action also decides how `target` is to be understood, so change the two together.
    DirectActionKind action = DirectActionKind::Ban;
    std::string target;
    std::string request_id;
    std::optional<std::string> reason;
    // Nullopt means that no expiration was given, which differs from 0; the two also compare
    // unequal. The combination with `action` is not checked here.
    std::optional<std::uint64_t> expiration_secs;

    friend bool operator==(const DirectAction&, const DirectAction&) = default;
    static constexpr auto json_description =
        json::record(
            "DirectAction", json::field("communityHost", &DirectAction::community_host),
            json::field("action", &DirectAction::action), json::field("target", &DirectAction::target),
            json::field("requestId", &DirectAction::request_id), json::field("reason", &DirectAction::reason),
            json::field("expirationSecs", &DirectAction::expiration_secs))
            .refuse_unknown_keys();
};

// Every field is optional, so {"route": "listCommunities"} alone is a complete call.
struct ListCommunities {
    std::optional<std::string> q;
    std::optional<std::string> cursor;
    std::optional<std::uint32_t> limit;

    friend bool operator==(const ListCommunities&, const ListCommunities&) = default;
    static constexpr auto json_description =
        json::record("ListCommunities", json::field("q", &ListCommunities::q),
                     json::field("cursor", &ListCommunities::cursor),
                     json::field("limit", &ListCommunities::limit))
            .refuse_unknown_keys();
};

// Unlike ListCommunities, this needs both a host and `q`, and it takes no cursor: only the limit
// may be left out.
struct SearchMembers {
    std::string community_host;
    std::string q;
    std::optional<std::uint32_t> limit;

    friend bool operator==(const SearchMembers&, const SearchMembers&) = default;
    static constexpr auto json_description =
        json::record("SearchMembers", json::field("communityHost", &SearchMembers::community_host),
                     json::field("q", &SearchMembers::q), json::field("limit", &SearchMembers::limit))
            .refuse_unknown_keys();
};

// The key is looked up within one community, so both texts are needed; the host comes first in the
// array form.
struct GetMember {
    std::string community_host;
    std::string pubkey;

    friend bool operator==(const GetMember&, const GetMember&) = default;
    static constexpr auto json_description =
        json::record("GetMember", json::field("communityHost", &GetMember::community_host),
                     json::field("pubkey", &GetMember::pubkey))
            .refuse_unknown_keys();
};

// `id` is the event's 64-digit hexadecimal id.
struct GetEvent {
    std::string community_host;
    // The length and digits are not tested while reading: "ab" fills this field, and the route
    // table has to turn it down.
    std::string id;

    friend bool operator==(const GetEvent&, const GetEvent&) = default;
    static constexpr auto json_description =
        json::record("GetEvent", json::field("communityHost", &GetEvent::community_host),
                     json::field("id", &GetEvent::id))
            .refuse_unknown_keys();
};

}  // namespace staff_route

// The alternatives in the order in which refusals list the route names.
using StaffRequest =
    std::variant<staff_route::Probe, staff_route::ListReports, staff_route::GetReport,
                 staff_route::ResolveReport, staff_route::ReopenReport, staff_route::CancelReport,
                 staff_route::ListFeedback, staff_route::GetFeedback, staff_route::SetFeedbackStatus,
                 staff_route::ListOperators, staff_route::PutOperator, staff_route::DeleteOperator,
                 staff_route::ListRestrictions, staff_route::LiftRestriction, staff_route::DirectAction,
                 staff_route::ListCommunities, staff_route::SearchMembers, staff_route::GetMember,
                 staff_route::GetEvent>;

namespace staff_route {

// Beside the alternatives, where argument-dependent lookup finds it for the variant.
constexpr auto json_description(json::Type<StaffRequest>) {
    // StaffRequest is only an alias of std::variant, so the namespace that declares the alias
    // plays no part in the lookup; staff_route does, through the alternatives. Moving this
    // function out would hide it from the reader. The entries follow the order of the variant's
    // alternatives, and each quoted name is the wire name callers send, so renaming a struct must
    // not alter it.
    return json::tagged<StaffRequest>(
        "StaffRequest", "route", json::variant<Probe>("probe"), json::variant<ListReports>("listReports"),
        json::variant<GetReport>("getReport"), json::variant<ResolveReport>("resolveReport"),
        json::variant<ReopenReport>("reopenReport"), json::variant<CancelReport>("cancelReport"),
        json::variant<ListFeedback>("listFeedback"), json::variant<GetFeedback>("getFeedback"),
        json::variant<SetFeedbackStatus>("setFeedbackStatus"), json::variant<ListOperators>("listOperators"),
        json::variant<PutOperator>("putOperator"), json::variant<DeleteOperator>("deleteOperator"),
        json::variant<ListRestrictions>("listRestrictions"),
        json::variant<LiftRestriction>("liftRestriction"), json::variant<DirectAction>("directAction"),
        json::variant<ListCommunities>("listCommunities"), json::variant<SearchMembers>("searchMembers"),
        json::variant<GetMember>("getMember"), json::variant<GetEvent>("getEvent"));
}

}  // namespace staff_route

// The `request` argument of a staff call, from its parsed value; the failure is the reader's text
// ("unknown field `requestId`, expected `id` or `actionId`").
std::expected<StaffRequest, std::string> read_staff_request(const nlohmann::json& value);

}  // namespace zuvo::app::records
