/*
 * Checks `read_staff_request`, which turns a parsed JSON value into the request struct chosen by
 * its route name. In an object the name stands under `route`, at any position; in an array it is
 * the first element and the fields follow by place. One table compares whole requests, the other
 * whole refusal messages, including which fault is reported when an input has several. Inputs are
 * parsed before they are read, so the messages carry no line or column.
 */
#include <gtest/gtest.h>

#include "app/records/staff_request.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records::staff_request_test {
namespace {

// Uses `EXPECT_TRUE` because gtest's fatal assertions need a function returning void. If the
// literal does not parse, the failure is recorded and null is read instead, so the remaining cases
// still run.
std::expected<StaffRequest, std::string> request_from(std::string_view text) {
    const auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return read_staff_request(value.value_or(nullptr));
}

// The route names in the order the refusal lists them. A new or moved route has to be changed here
// too, since three cases compare the full text.
constexpr std::string_view all_routes =
    "`probe`, `listReports`, `getReport`, `resolveReport`, `reopenReport`, `cancelReport`, `listFeedback`, "
    "`getFeedback`, `setFeedbackStatus`, `listOperators`, `putOperator`, `deleteOperator`, "
    "`listRestrictions`, "
    "`liftRestriction`, `directAction`, `listCommunities`, `searchMembers`, `getMember`, `getEvent`";

TEST(StaffRequestReading, ObjectsAndArraysReadIntoTheirRoute) {
    struct Case {
        std::string_view text;
        StaffRequest request;
    };
    // Objects may leave optional fields out, but arrays must hold a null for each:
    // `["listCommunities",null,null,null]` equals a default `ListCommunities`. In the first
    // `resolveReport` case a null `expirationSecs` and an absent reason both end as nullopt. A
    // limit of 0 stays 0 and does not become absent, and empty strings are accepted for
    // `communityHost` and `q`.
    const std::vector<Case> cases{
        {R"({"route":"probe"})", staff_route::Probe{}},
        {R"(["probe"])", staff_route::Probe{}},
        {R"(["listOperators"])", staff_route::ListOperators{}},
        {R"({"query":{},"route":"listReports"})", staff_route::ListReports{}},
        {R"({"route":"listReports","query":["c",{"open":{}},5,"all"]})",
         staff_route::ListReports{{"c", ReportStatus::Open, 5u, ReportScope::All}}},
        {R"({"route":"resolveReport","id":"i","action":{"ban":{}},"requestId":"r","expirationSecs":null})",
         staff_route::ResolveReport{"i", ReportAction::Ban, "r", std::nullopt, std::nullopt}},
        {R"(["resolveReport","i","timeout","r",60,"why"])",
         staff_route::ResolveReport{"i", ReportAction::Timeout, "r", 60u, "why"}},
        {R"({"route":"listRestrictions","communityHost":"h","limit":0})",
         staff_route::ListRestrictions{"h", std::nullopt, 0u}},
        {R"(["directAction","h","ban","t","r",null,null])",
         staff_route::DirectAction{"h", DirectActionKind::Ban, "t", "r", std::nullopt, std::nullopt}},
        {R"(["listCommunities",null,null,null])", staff_route::ListCommunities{}},
        {R"({"route":"searchMembers","communityHost":"","q":""})",
         staff_route::SearchMembers{"", "", std::nullopt}},
        {R"({"route":"liftRestriction","kind":"timeout","communityHost":"h","pubkey":"p"})",
         staff_route::LiftRestriction{"h", RestrictionKind::Timeout, "p"}},
        {R"({"status":{"archived":null},"route":"setFeedbackStatus","id":"i"})",
         staff_route::SetFeedbackStatus{"i", FeedbackStatus::Archived}},
        {R"(["putOperator","p","moderator"])", staff_route::PutOperator{"p", Role::Moderator}},
        {R"(["getEvent","h","e"])", staff_route::GetEvent{"h", "e"}},
    };
    for (const Case& each : cases) {
        const auto request = request_from(each.text);
        // Fatal on purpose: the next line dereferences the request, which is not allowed when it
        // holds an error.
        ASSERT_TRUE(request.has_value()) << each.text << ": " << request.error();
        EXPECT_EQ(*request, each.request) << each.text;
    }
}

TEST(StaffRequestReading, RefusalsCarryTheReadersTexts) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    // Array lengths leave out the route name, so `["probe",null]` has length 1 and `directAction`
    // with four more values has length 4. Too few elements name the struct variant, too many only
    // the expected count. The route is judged before the other keys, so `a` and `z` beside `nope`
    // go unmentioned. After that the first faulty key wins: `action` comes before `id` and is
    // reported as unknown, while in the next case `id` comes before `reason` and its wrong type is
    // reported. Numbers are not converted: 60.0 is refused although it is whole.
    const std::vector<Case> cases{
        {R"({"route":"probe","id":1})", "unknown field `id`, there are no fields"},
        {R"(["probe",null])", "invalid length 1, expected 0 elements in sequence"},
        {R"({})", "missing field `route`"},
        {R"([])", "missing field `route`"},
        {R"({"route":3})", "invalid type: integer `3`, expected variant identifier"},
        {R"([null])", "invalid type: null, expected variant identifier"},
        {R"("probe")", "invalid type: string \"probe\", expected internally tagged enum StaffRequest"},
        {R"({"route":"Probe"})", "unknown variant `Probe`, expected one of " + std::string(all_routes)},
        {R"({"route":"probe "})", "unknown variant `probe `, expected one of " + std::string(all_routes)},
        {R"({"a":[1],"route":"nope","z":null})",
         "unknown variant `nope`, expected one of " + std::string(all_routes)},
        {R"({"route":"getReport"})", "missing field `id`"},
        {R"({"route":"getReport","id":null})", "invalid type: null, expected a string"},
        {R"({"route":"getReport","action":"x","id":5})", "unknown field `action`, expected `id`"},
        {R"({"route":"getReport","id":5,"reason":"x"})", "invalid type: integer `5`, expected a string"},
        {R"(["getReport"])",
         "invalid length 0, expected struct variant StaffRequest::GetReport with 1 element"},
        {R"(["getReport","a","b"])", "invalid length 2, expected 1 element in sequence"},
        {R"({"route":"cancelReport","id":"i","actionId":"a","requestId":"r"})",
         "unknown field `requestId`, expected `id` or `actionId`"},
        {R"({"route":"listRestrictions","communityHost":"h","page":1})",
         "unknown field `page`, expected one of `communityHost`, `cursor`, `limit`"},
        {R"({"route":"listRestrictions","communityHost":"h","limit":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"route":"listReports"})", "missing field `query`"},
        {R"({"route":"listReports","query":null})", "invalid type: null, expected struct ReportsQuery"},
        {R"({"route":"listReports","query":{"status":""}})",
         "unknown variant ``, expected one of `open`, `processing`, `resolved`, `dismissed`, `escalated`"},
        {R"({"route":"resolveReport","id":"i","action":"ban","requestId":"r","expirationSecs":-1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"route":"resolveReport","id":"i","action":"ban","requestId":"r","expirationSecs":60.0})",
         "invalid type: floating point `60.0`, expected u64"},
        {R"({"route":"resolveReport","id":"i","action":null,"requestId":"r"})",
         "invalid type: null, expected string or map"},
        {R"({"route":"resolveReport","id":"i","action":"Ban","requestId":"r"})",
         "unknown variant `Ban`, expected one of `delete`, `kick`, `ban`, `timeout`, `dismiss`, `escalate`"},
        {R"({"route":"directAction","communityHost":"h","action":"kick","target":"t","requestId":"r"})",
         "unknown variant `kick`, expected one of `ban`, `timeout`, `delete`"},
        {R"({"route":"putOperator","pubkey":"p","role":"owner"})",
         "unknown variant `owner`, expected `operator` or `moderator`"},
        {R"({"route":"liftRestriction","communityHost":"h","kind":"delete","pubkey":"p"})",
         "unknown variant `delete`, expected `ban` or `timeout`"},
        {R"(["directAction","h","ban","t","r"])",
         "invalid length 4, expected struct variant StaffRequest::DirectAction with 6 elements"},
        {R"(["directAction","h","ban","t","r",null,null,null])",
         "invalid length 7, expected 6 elements in sequence"},
        {R"(["listCommunities"])",
         "invalid length 0, expected struct variant StaffRequest::ListCommunities with 3 elements"},
    };
    for (const Case& each : cases) {
        const auto request = request_from(each.text);
        // Also fatal, because `error()` may only be called when no request was produced.
        ASSERT_FALSE(request.has_value()) << each.text;
        // The whole message must match, so any position or extra framing added by the reader would
        // fail here.
        EXPECT_EQ(request.error(), each.message) << each.text;
    }
}

}  // namespace
}  // namespace zuvo::app::records::staff_request_test
