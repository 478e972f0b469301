/*
 * Turns a staff request into the URL, method, body and answer limit of one admin call.
 * route_staff_request visits the request, and overload resolution picks the plan_staff_route for
 * its route type, which checks the fields and returns a RoutePlan or the text of the first check
 * that failed. Only a finished plan has its body written and its URL built on the admin origin.
 * Nothing is sent here, and no state is kept between calls.
 */
#include "app/relay_admin/staff_routes.hpp"

#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/relay_admin/admin_checks.hpp"
#include "app/relay_admin/admin_url.hpp"
#include "core/expected_macros.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::relay_admin {

namespace {

namespace staff_route = records::staff_route;

// These maxima limit single texts. A reason within its maximum can still make the written body too
// large, which route_staff_request checks separately in bytes.
constexpr std::size_t longest_reason = 1000;
constexpr std::size_t longest_cursor = 1024;
constexpr std::size_t longest_community_search = 255;
constexpr std::size_t longest_member_search = 100;

// A route before its URL is joined and its body written. The body is a JSON object value, whose
// members are kept, and so written, in ascending byte order of the key.
struct RoutePlan {
    // Only a view, so it must point at text that outlives the plan; the planners below use string
    // literals.
    std::string_view method;
    std::string path;
    QueryPairs query;
    // Nothing here means a request without a body, which differs from an empty object: that would
    // be written out as `{}`.
    std::optional<nlohmann::json> body;
};

using PlannedRoute = std::expected<RoutePlan, std::string>;

// An absent field becomes an explicit null, so its key stays in the body: a missing reason goes
// out as `"reason":null`.
template <class Value>
nlohmann::json value_or_null(const std::optional<Value>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string decimal_limit(std::uint32_t limit) {
    return std::to_string(limit);
}

// Absent text passes unchecked, but text that is present and empty still goes to check_admin_text.
std::expected<void, std::string> check_optional_admin_text(const std::optional<std::string>& text,
                                                           std::size_t maximum, std::string_view label) {
    if (!text) {
        return {};
    }
    return check_admin_text(*text, maximum, label);
}

std::expected<void, std::string> check_reason(const std::optional<std::string>& reason) {
    return check_optional_admin_text(reason, longest_reason, "Reason");
}

// Reports only whether the text parses; the parsed form is dropped, so a caller that wants it must
// call parse_uuid_text itself.
std::expected<void, std::string> check_optional_uuid(const std::optional<std::string>& text) {
    if (text) {
        ZUVO_RETURN_IF_ERROR(parse_uuid_text(*text));
    }
    return {};
}

// The visitor in route_staff_request reaches these overloads by argument type, so a route type
// added to StaffRequest needs one here before the program compiles.
PlannedRoute plan_staff_route(const staff_route::Probe&) {
    return RoutePlan{"GET", "/probe", {}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::ListReports& route) {
    const records::ReportsQuery& filter = route.query;
    ZUVO_RETURN_IF_ERROR(check_optional_uuid(filter.community_id));
    ZUVO_RETURN_IF_ERROR(check_page_limit(filter.limit, 200));
    QueryPairs query;
    // The identifier goes out as the interface wrote it; only its form was checked.
    if (filter.community_id) {
        query.emplace_back("communityId", *filter.community_id);
    }
    // An absent filter leaves its pair out of the query altogether, rather than sending the name
    // with an empty value.
    if (filter.status) {
        query.emplace_back("status", records::staff_enum_name(*filter.status));
    }
    if (filter.limit) {
        query.emplace_back("limit", decimal_limit(*filter.limit));
    }
    if (filter.scope) {
        query.emplace_back("scope", records::staff_enum_name(*filter.scope));
    }
    return RoutePlan{"GET", "/reports", std::move(query), std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::GetReport& route) {
    // The path is built from the text the parser returns, not from the request's own field, so
    // nothing that failed the check can become a path segment.
    ZUVO_ASSIGN_OR_RETURN(const std::string id, parse_uuid_text(route.id));
    return RoutePlan{"GET", "/reports/" + id, {}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::ResolveReport& route) {
    ZUVO_RETURN_IF_ERROR(parse_uuid_text(route.request_id));
    ZUVO_RETURN_IF_ERROR(check_reason(route.reason));
    ZUVO_RETURN_IF_ERROR(check_duration_secs(route.expiration_secs));
    // A duration must be present exactly when the action is a timeout. A timeout with one compares
    // true with true and passes; a timeout without one, or another action with one, gives unequal
    // sides and is refused.
    if (route.expiration_secs.has_value() != (route.action == records::ReportAction::Timeout)) {
        return std::unexpected(std::string(timeout_duration_only_text));
    }
    ZUVO_ASSIGN_OR_RETURN(const std::string id, parse_uuid_text(route.id));
    // The request id goes out as the interface wrote it, since parsing it above served only as a
    // check, whereas the path carries the parser's text.
    nlohmann::json body{{"action", std::string(records::staff_enum_name(route.action))},
                        {"expirationSecs", value_or_null(route.expiration_secs)},
                        {"reason", value_or_null(route.reason)},
                        {"requestId", route.request_id}};
    return RoutePlan{"POST", "/reports/" + id + "/resolve", {}, std::move(body)};
}

PlannedRoute plan_staff_route(const staff_route::ReopenReport& route) {
    ZUVO_RETURN_IF_ERROR(parse_uuid_text(route.request_id));
    ZUVO_RETURN_IF_ERROR(check_reason(route.reason));
    ZUVO_ASSIGN_OR_RETURN(const std::string id, parse_uuid_text(route.id));
    nlohmann::json body{{"reason", value_or_null(route.reason)}, {"requestId", route.request_id}};
    return RoutePlan{"POST", "/reports/" + id + "/reopen", {}, std::move(body)};
}

PlannedRoute plan_staff_route(const staff_route::CancelReport& route) {
    ZUVO_ASSIGN_OR_RETURN(const std::string id, parse_uuid_text(route.id));
    // Unlike the request ids of the other report routes, the action id is sent in the form the
    // parser returned.
    ZUVO_ASSIGN_OR_RETURN(std::string action_id, parse_uuid_text(route.action_id));
    // One pair in double braces still makes an object: nlohmann::json reads a braced list as an
    // object when each element is a two-item array that starts with a string.
    nlohmann::json body{{"actionId", std::move(action_id)}};
    return RoutePlan{"POST", "/reports/" + id + "/cancel", {}, std::move(body)};
}

PlannedRoute plan_staff_route(const staff_route::ListFeedback&) {
    return RoutePlan{"GET", "/feedback", {}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::GetFeedback& route) {
    ZUVO_ASSIGN_OR_RETURN(const std::string id, parse_uuid_text(route.id));
    return RoutePlan{"GET", "/feedback/" + id, {}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::SetFeedbackStatus& route) {
    ZUVO_ASSIGN_OR_RETURN(const std::string id, parse_uuid_text(route.id));
    nlohmann::json body{{"status", std::string(records::staff_enum_name(route.status))}};
    return RoutePlan{"PATCH", "/feedback/" + id, {}, std::move(body)};
}

PlannedRoute plan_staff_route(const staff_route::ListOperators&) {
    return RoutePlan{"GET", "/operators", {}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::PutOperator& route) {
    ZUVO_ASSIGN_OR_RETURN(const std::string pubkey, check_hex64(route.pubkey));
    nlohmann::json body{{"role", std::string(records::staff_enum_name(route.role))}};
    return RoutePlan{"PUT", "/operators/" + pubkey, {}, std::move(body)};
}

PlannedRoute plan_staff_route(const staff_route::DeleteOperator& route) {
    ZUVO_ASSIGN_OR_RETURN(const std::string pubkey, check_hex64(route.pubkey));
    return RoutePlan{"DELETE", "/operators/" + pubkey, {}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::ListRestrictions& route) {
    // The order of the checks decides which message the caller sees: with both a bad cursor and a
    // bad limit, only the cursor is reported.
    ZUVO_RETURN_IF_ERROR(check_optional_admin_text(route.cursor, longest_cursor, "Cursor"));
    ZUVO_RETURN_IF_ERROR(check_community_host(route.community_host));
    ZUVO_RETURN_IF_ERROR(check_page_limit(route.limit, 200));
    // The host is a required field, so its pair is there from the start; limit and cursor join it
    // only when present.
    QueryPairs query{{"communityHost", route.community_host}};
    if (route.limit) {
        query.emplace_back("limit", decimal_limit(*route.limit));
    }
    if (route.cursor) {
        query.emplace_back("cursor", *route.cursor);
    }
    return RoutePlan{"GET", "/members/restrictions", std::move(query), std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::LiftRestriction& route) {
    ZUVO_RETURN_IF_ERROR(check_community_host(route.community_host));
    ZUVO_ASSIGN_OR_RETURN(const std::string pubkey, check_hex64(route.pubkey));
    // The kind's name is the last path segment, so changing what staff_enum_name gives for it
    // changes the URL that is called.
    std::string path = "/members/" + pubkey + "/" + std::string(records::staff_enum_name(route.kind));
    return RoutePlan{"DELETE", std::move(path), {{"communityHost", route.community_host}}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::DirectAction& route) {
    using records::DirectActionKind;
    ZUVO_RETURN_IF_ERROR(parse_uuid_text(route.request_id));
    ZUVO_RETURN_IF_ERROR(check_reason(route.reason));
    ZUVO_RETURN_IF_ERROR(check_duration_secs(route.expiration_secs));
    // Three kinds are ruled on by name: a timeout must have a duration, a deletion and a ban must
    // not. A kind that these checks do not name passes with or without one, and its duration goes
    // into the body.
    const bool has_duration = route.expiration_secs.has_value();
    if (route.action == DirectActionKind::Timeout && !has_duration) {
        return std::unexpected(std::string(timeout_needs_duration_text));
    }
    if (route.action == DirectActionKind::Delete && has_duration) {
        return std::unexpected(std::string(delete_takes_no_duration_text));
    }
    if (route.action == DirectActionKind::Ban && has_duration) {
        return std::unexpected(std::string(ban_takes_no_duration_text));
    }
    ZUVO_RETURN_IF_ERROR(check_community_host(route.community_host));
    ZUVO_ASSIGN_OR_RETURN(const std::string target, check_hex64(route.target));
    // The target is an event's identifier for a deletion and a member's key for the other kinds.
    // Both go through the same check_hex64, so that check cannot tell one given in place of the
    // other.
    std::string path = route.action == DirectActionKind::Delete
                           ? "/events/" + target + "/delete"
                           : "/members/" + target + "/" + std::string(records::staff_enum_name(route.action));
    // The action is left out of the body, unlike when a report is resolved, because the path's
    // last segment already names it.
    nlohmann::json body{{"expirationSecs", value_or_null(route.expiration_secs)},
                        {"reason", value_or_null(route.reason)},
                        {"requestId", route.request_id}};
    return RoutePlan{"POST", std::move(path), {{"communityHost", route.community_host}}, std::move(body)};
}

PlannedRoute plan_staff_route(const staff_route::ListCommunities& route) {
    ZUVO_RETURN_IF_ERROR(check_optional_admin_text(route.q, longest_community_search, "Search"));
    ZUVO_RETURN_IF_ERROR(check_optional_admin_text(route.cursor, longest_cursor, "Cursor"));
    ZUVO_RETURN_IF_ERROR(check_page_limit(route.limit, 100));
    QueryPairs query;
    // An empty search counts as no search and its pair is dropped, while a cursor that is present
    // and passed its check is sent even if empty.
    if (route.q && !route.q->empty()) {
        query.emplace_back("q", *route.q);
    }
    if (route.cursor) {
        query.emplace_back("cursor", *route.cursor);
    }
    if (route.limit) {
        query.emplace_back("limit", decimal_limit(*route.limit));
    }
    return RoutePlan{"GET", "/communities", std::move(query), std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::SearchMembers& route) {
    // Tested ahead of check_admin_text so that an empty search gets its own message. Here the
    // search is required, whereas the list of communities can do without one.
    if (route.q.empty()) {
        return std::unexpected(std::string(search_is_empty_text));
    }
    ZUVO_RETURN_IF_ERROR(check_admin_text(route.q, longest_member_search, "Search"));
    ZUVO_RETURN_IF_ERROR(check_community_host(route.community_host));
    ZUVO_RETURN_IF_ERROR(check_page_limit(route.limit, 50));
    QueryPairs query{{"communityHost", route.community_host}, {"q", route.q}};
    if (route.limit) {
        query.emplace_back("limit", decimal_limit(*route.limit));
    }
    return RoutePlan{"GET", "/members/search", std::move(query), std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::GetMember& route) {
    ZUVO_RETURN_IF_ERROR(check_community_host(route.community_host));
    ZUVO_ASSIGN_OR_RETURN(const std::string pubkey, check_hex64(route.pubkey));
    return RoutePlan{"GET", "/members/" + pubkey, {{"communityHost", route.community_host}}, std::nullopt};
}

PlannedRoute plan_staff_route(const staff_route::GetEvent& route) {
    ZUVO_RETURN_IF_ERROR(check_community_host(route.community_host));
    // An event is identified by the same 64-digit form as a member's key, not by a UUID as reports
    // and feedback are.
    ZUVO_ASSIGN_OR_RETURN(const std::string id, check_hex64(route.id));
    return RoutePlan{"GET", "/events/" + id, {{"communityHost", route.community_host}}, std::nullopt};
}

}  // namespace

std::expected<AdminRoute, std::string> route_staff_request(const records::StaffRequest& request,
                                                           const url::Url& admin_origin) {
    // Each overload returns the same PlannedRoute type, as std::visit requires of its visitor; a
    // refusal's text leaves the function here, before any body is written.
    ZUVO_ASSIGN_OR_RETURN(RoutePlan plan,
                          std::visit([](const auto& route) { return plan_staff_route(route); }, request));
    // Stays empty when the plan has no body. A written JSON object is at least `{}`, so an empty
    // string can only mean that there is none.
    std::string body;
    if (plan.body) {
        // The size is taken from the written text because escaping can lengthen a reason: a
        // quotation mark, for example, takes two bytes once written.
        body = json::dump(*plan.body);
        // The reason is the only text in a body without a bound in bytes.
        if (body.size() > longest_request_body) {
            return std::unexpected(std::string(reason_too_long_text));
        }
    }
    ZUVO_ASSIGN_OR_RETURN(url::Url url, build_admin_url(admin_origin, plan.path, plan.query));
    // The limit is settled together with the route because run_staff_request hands it to the
    // reader of the answer, which gets it from nowhere else.
    const bool is_probe = std::holds_alternative<staff_route::Probe>(request);
    return AdminRoute{std::move(url), std::string(plan.method), std::move(body),
                      is_probe ? probe_response_limit : route_response_limit};
}

}  // namespace zuvo::app::relay_admin
