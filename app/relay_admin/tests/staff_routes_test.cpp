/*
 * Checks how a staff request in JSON becomes an HTTP call, or a refusal with a fixed text.
 * route_of takes a request through the two steps, read_staff_request and then route_staff_request,
 * and the first two tests run tables of requests through it, one for the finished calls and one
 * for the refusals. resolve and direct build valid requests whose fields a case can override, so
 * that a case shows only what it changes. The later tests look at text lengths, community hosts
 * and UUIDs, partly by calling the check functions directly.
 */
#include <gtest/gtest.h>

#include "app/relay_admin/admin_checks.hpp"
#include "app/relay_admin/staff_routes.hpp"

namespace zuvo::app::relay_admin::routes_test {
namespace {

using Json = nlohmann::json;

// Upper case on purpose, to show where the case changes: in a path the id is expected as
// report_id_lowercase, while the communityId query value keeps the letters it was given.
const std::string report_id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const std::string report_id_lowercase = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
// Kept in upper case when sent as requestId but lowered when sent as actionId, so the expected
// bodies in the first test differ although both start from this value.
const std::string request_id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
// 63 + 1 = 64 lowercase hex digits, the exact form that the pubkey and event id checks want. It
// therefore serves as a member in some cases and as an event id in others.
const std::string member = std::string(63, 'a') + "b";
// route_of passes only the scheme and host; the path part must be added by the routing itself.
const std::string prefix = "https://admin.example.com/api/admin/v1";

// A request that can't even be read is reported as a test failure here. Without that, a mistyped
// request in the refusal table would come back as an error and look like a refused route.
// ADD_FAILURE is used because the fatal ASSERT macros only work in functions that return void.
std::expected<AdminRoute, std::string> route_of(const Json& request) {
    const auto read = records::read_staff_request(request);
    if (!read) {
        ADD_FAILURE() << request.dump() << ": " << read.error();
        return std::unexpected(read.error());
    }
    return route_staff_request(*read, url::Url::parse("https://admin.example.com").value());
}

// The count is in copies of the text, not in bytes: 1000 copies of a four-byte character give 4000
// bytes. The std::string constructor that repeats a char couldn't do this.
std::string repeated(std::string_view text, std::size_t count) {
    std::string all;
    for (std::size_t index = 0; index < count; ++index) {
        all.append(text);
    }
    return all;
}

// A valid ban without a duration. A case that sets only expirationSecs, or only the action
// "timeout", therefore breaks the rule that the two go together.
Json resolve(const Json& fields = Json::object()) {
    Json request{{"route", "resolveReport"}, {"id", report_id}, {"action", "ban"}, {"requestId", request_id}};
    // update() replaces a key that is already there, so a case can override id or requestId as
    // well as add reason.
    request.update(fields);
    return request;
}

// A valid ban as well. The target passes both as a member and as an event id, so switching the
// action to "delete" needs no other change.
Json direct(const Json& fields = Json::object()) {
    Json request{{"route", "directAction"},
                 {"communityHost", "community.example"},
                 {"action", "ban"},
                 {"target", member},
                 {"requestId", request_id}};
    request.update(fields);
    return request;
}

// Compares method, full URL, body and response limit for at least one request of each route
// listed.
TEST(StaffRoutes, EachRouteBecomesItsCall) {
    struct Case {
        Json request;
        std::string method;
        std::string url;
        std::string body;
    };
    // Query parameters follow an order fixed by the route, not by the request: listReports gives
    // communityId, status, limit, scope although the case starts with scope. Values are
    // form-encoded, so "a b&c" becomes a+b%26c and "[::1]" becomes %5B%3A%3A1%5D, and an empty q
    // adds no parameter. A POST body spells out an absent reason or duration as null. For
    // directAction the action and target go into the path, and a delete goes under /events instead
    // of /members.
    const std::vector<Case> cases{
        {{{"route", "probe"}}, "GET", prefix + "/probe", ""},
        {{{"route", "listReports"}, {"query", Json::object()}}, "GET", prefix + "/reports", ""},
        {{{"route", "listReports"},
          {"query", {{"scope", "all"}, {"limit", 200}, {"status", "resolved"}, {"communityId", report_id}}}},
         "GET",
         prefix + "/reports?communityId=" + report_id + "&status=resolved&limit=200&scope=all",
         ""},
        {{{"route", "getReport"}, {"id", report_id}}, "GET", prefix + "/reports/" + report_id_lowercase, ""},
        {resolve(), "POST", prefix + "/reports/" + report_id_lowercase + "/resolve",
         R"({"action":"ban","expirationSecs":null,"reason":null,"requestId":")" + request_id + R"("})"},
        {resolve({{"action", "timeout"}, {"expirationSecs", 31536000}, {"reason", "zu sp\u00e4t \"x\""}}),
         "POST", prefix + "/reports/" + report_id_lowercase + "/resolve",
         R"({"action":"timeout","expirationSecs":31536000,"reason":"zu sp)"
         "\u00e4"
         R"(t \"x\"","requestId":")" +
             request_id + R"("})"},
        {{{"route", "reopenReport"}, {"id", report_id}, {"requestId", request_id}},
         "POST",
         prefix + "/reports/" + report_id_lowercase + "/reopen",
         R"({"reason":null,"requestId":")" + request_id + R"("})"},
        {{{"route", "cancelReport"}, {"id", report_id}, {"actionId", request_id}},
         "POST",
         prefix + "/reports/" + report_id_lowercase + "/cancel",
         R"({"actionId":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
        {{{"route", "listFeedback"}}, "GET", prefix + "/feedback", ""},
        {{{"route", "getFeedback"}, {"id", report_id}},
         "GET",
         prefix + "/feedback/" + report_id_lowercase,
         ""},
        {{{"route", "setFeedbackStatus"}, {"id", report_id}, {"status", "reviewed"}},
         "PATCH",
         prefix + "/feedback/" + report_id_lowercase,
         R"({"status":"reviewed"})"},
        {{{"route", "listOperators"}}, "GET", prefix + "/operators", ""},
        {{{"route", "putOperator"}, {"pubkey", member}, {"role", {{"moderator", nullptr}}}},
         "PUT",
         prefix + "/operators/" + member,
         R"({"role":"moderator"})"},
        {{{"route", "deleteOperator"}, {"pubkey", member}}, "DELETE", prefix + "/operators/" + member, ""},
        {{{"route", "listRestrictions"}, {"communityHost", "community.example"}},
         "GET",
         prefix + "/members/restrictions?communityHost=community.example",
         ""},
        {{{"route", "listRestrictions"},
          {"communityHost", "community.example"},
          {"cursor", "c 1"},
          {"limit", 200}},
         "GET",
         prefix + "/members/restrictions?communityHost=community.example&limit=200&cursor=c+1",
         ""},
        {{{"route", "liftRestriction"},
          {"communityHost", "community.example:8443"},
          {"kind", "timeout"},
          {"pubkey", member}},
         "DELETE",
         prefix + "/members/" + member + "/timeout?communityHost=community.example%3A8443",
         ""},
        {direct({{"reason", "spam"}}), "POST",
         prefix + "/members/" + member + "/ban?communityHost=community.example",
         R"({"expirationSecs":null,"reason":"spam","requestId":")" + request_id + R"("})"},
        {direct({{"action", "timeout"}, {"expirationSecs", 60}}), "POST",
         prefix + "/members/" + member + "/timeout?communityHost=community.example",
         R"({"expirationSecs":60,"reason":null,"requestId":")" + request_id + R"("})"},
        {direct({{"action", "delete"}}), "POST",
         prefix + "/events/" + member + "/delete?communityHost=community.example",
         R"({"expirationSecs":null,"reason":null,"requestId":")" + request_id + R"("})"},
        {{{"route", "listCommunities"}, {"q", "a b&c"}, {"cursor", "n"}, {"limit", 100}},
         "GET",
         prefix + "/communities?q=a+b%26c&cursor=n&limit=100",
         ""},
        {{{"route", "listCommunities"}, {"q", ""}}, "GET", prefix + "/communities", ""},
        {{{"route", "searchMembers"}, {"communityHost", "community.example"}, {"q", "ana"}, {"limit", 50}},
         "GET",
         prefix + "/members/search?communityHost=community.example&q=ana&limit=50",
         ""},
        {{{"route", "getMember"}, {"communityHost", "[::1]"}, {"pubkey", member}},
         "GET",
         prefix + "/members/" + member + "?communityHost=%5B%3A%3A1%5D",
         ""},
        {{{"route", "getEvent"}, {"communityHost", "community.example"}, {"id", member}},
         "GET",
         prefix + "/events/" + member + "?communityHost=community.example",
         ""},
    };
    for (const Case& each : cases) {
        const auto route = route_of(each.request);
        // Stops the test at the first refused request, since the lines below dereference the
        // result. The message, with its call to error(), is evaluated only when the assertion
        // fails, which is the only time an error exists.
        ASSERT_TRUE(route.has_value()) << each.request.dump() << ": " << route.error();
        EXPECT_EQ(route->method, each.method) << each.request.dump();
        EXPECT_EQ(route->url.href(), each.url) << each.request.dump();
        EXPECT_EQ(route->body, each.body) << each.request.dump();
        // Only the probe has the small limit of 8192 bytes; the other routes get 52428800, which
        // is 50 * 1024 * 1024.
        const bool is_probe = each.request["route"] == "probe";
        EXPECT_EQ(route->response_limit, is_probe ? 8192u : 52428800u) << each.request.dump();
    }
}

// Many cases break two or more rules at once, and the expected text shows which check comes first.
// Moving a check in the routing code can therefore fail here although each check still works.
TEST(StaffRoutes, ChecksRunInTheRoutesOrder) {
    const std::string upper_member = std::string(63, 'a') + "B";
    const std::string host = "community.example";
    struct Case {
        Json request;
        std::string message;
    };
    // resolveReport looks at requestId, then the reason, then the duration, so the first case
    // reports the UUID although all three are wrong. directAction puts the duration before the
    // host and the host before the target. For listRestrictions the cursor comes before the host,
    // and an empty member search is refused before its empty host. Limits end at 200 for reports
    // and restrictions, 100 for communities and 50 for members. The literals with \x85 and \x7F
    // are split because the "b" after them would otherwise be read as part of the hex escape.
    const std::vector<Case> cases{
        {resolve(
             {{"requestId", "0f8fad5bd9cb469fa16570867728950e"}, {"reason", "\n"}, {"expirationSecs", 0}}),
         "Expected a UUID"},
        {resolve({{"reason", repeated("x", 1001)}, {"expirationSecs", 0}}),
         "Reason is too long or contains control characters"},
        {resolve({{"expirationSecs", 60}}), "A duration is required for a timeout and only for a timeout"},
        {resolve({{"action", "timeout"}}), "A duration is required for a timeout and only for a timeout"},
        {resolve({{"action", "timeout"}, {"expirationSecs", 0}}), "Duration must be positive"},
        {resolve({{"action", "timeout"}, {"expirationSecs", 31536001}}), "Duration is too long"},
        {resolve({{"id", "{" + report_id + "}"}}), "Expected a UUID"},
        {resolve({{"reason", repeated("\xF0\x9F\x98\x80", 1000)}}), "Reason is too long"},
        {resolve({{"reason", "a\tb"}}), "Reason is too long or contains control characters"},
        {resolve({{"reason",
                   "a\xC2\x85"
                   "b"}}),
         "Reason is too long or contains control characters"},
        {resolve({{"reason",
                   "a\x7F"
                   "b"}}),
         "Reason is too long or contains control characters"},
        {{{"route", "reopenReport"}, {"id", "x"}, {"requestId", request_id}, {"reason", "\r"}},
         "Reason is too long or contains control characters"},
        {{{"route", "getReport"}, {"id", "urn:uuid:" + report_id_lowercase}}, "Expected a UUID"},
        {{{"route", "getReport"}, {"id", "6f9619ff8b86d011b42d00c04fc964ff"}}, "Expected a UUID"},
        {{{"route", "getReport"}, {"id", report_id_lowercase.substr(0, 35) + "g"}}, "Expected a UUID"},
        {{{"route", "cancelReport"}, {"id", report_id}, {"actionId", "a"}}, "Expected a UUID"},
        {{{"route", "listReports"}, {"query", {{"communityId", "c"}, {"limit", 0}}}}, "Expected a UUID"},
        {{{"route", "listReports"}, {"query", {{"limit", 201}}}}, "Limit is out of range"},
        {{{"route", "putOperator"}, {"pubkey", upper_member}, {"role", "operator"}},
         "Expected a lowercase 64-character hex value"},
        {{{"route", "deleteOperator"}, {"pubkey", member + "a"}},
         "Expected a lowercase 64-character hex value"},
        {{{"route", "listRestrictions"}, {"communityHost", "Bad Host"}, {"cursor", repeated("c", 1025)}},
         "Cursor is too long or contains control characters"},
        {{{"route", "listRestrictions"}, {"communityHost", host}, {"limit", 0}}, "Limit is out of range"},
        {{{"route", "listRestrictions"}, {"communityHost", host}, {"limit", 201}}, "Limit is out of range"},
        {{{"route", "liftRestriction"}, {"communityHost", host}, {"kind", "ban"}, {"pubkey", "p"}},
         "Expected a lowercase 64-character hex value"},
        {direct({{"action", "timeout"}, {"communityHost", "x y"}}), "A timeout needs a duration"},
        {direct({{"action", "delete"}, {"expirationSecs", 60}}), "A delete takes no duration"},
        {direct({{"expirationSecs", 60}}), "A ban takes no duration"},
        {direct({{"expirationSecs", 31536001}}), "Duration is too long"},
        {direct({{"communityHost", "Community.example"}, {"target", "t"}}), "Invalid zuvo host"},
        {direct({{"target", upper_member}}), "Expected a lowercase 64-character hex value"},
        {{{"route", "listCommunities"}, {"q", repeated("q", 256)}},
         "Search is too long or contains control characters"},
        {{{"route", "listCommunities"}, {"cursor", "\x01"}},
         "Cursor is too long or contains control characters"},
        {{{"route", "listCommunities"}, {"limit", 101}}, "Limit is out of range"},
        {{{"route", "searchMembers"}, {"communityHost", ""}, {"q", ""}}, "Search is empty"},
        {{{"route", "searchMembers"}, {"communityHost", ""}, {"q", repeated("q", 101)}},
         "Search is too long or contains control characters"},
        {{{"route", "searchMembers"}, {"communityHost", host}, {"q", "ana"}, {"limit", 51}},
         "Limit is out of range"},
        {{{"route", "getMember"}, {"communityHost", host + ":443"}, {"pubkey", "p"}}, "Invalid zuvo host"},
        {{{"route", "getEvent"}, {"communityHost", host}, {"id", "e"}},
         "Expected a lowercase 64-character hex value"},
    };
    for (const Case& each : cases) {
        const auto route = route_of(each.request);
        // Must be fatal, because reading error() from a result that holds a route is undefined
        // behaviour.
        ASSERT_FALSE(route.has_value()) << each.request.dump();
        EXPECT_EQ(route.error(), each.message) << each.request.dump();
    }
}

// Two separate limits apply to a reason: 1000 characters in the text check, and a size in bytes
// for the finished body. A text of wide characters can pass the first and fail the second.
TEST(StaffRoutes, BodiesAreBoundedInBytesAndReasonsInCharacters) {
    // One character of four bytes, 1000 times: exactly at the character limit, yet 4000 bytes
    // long.
    const std::string wide_reason = repeated("\xF0\x9F\x98\x80", 1000);
    EXPECT_TRUE(check_admin_text(wide_reason, 1000, "Reason").has_value());
    const auto reopened = route_of(
        {{"route", "reopenReport"}, {"id", report_id}, {"requestId", request_id}, {"reason", wide_reason}});
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    // 4000 bytes of reason, 36 of requestId and 28 + 36 - 36 = 28 bytes of keys, quotes and
    // braces.
    EXPECT_EQ(reopened->body.size(), 4064u);
    const auto narrow = route_of(resolve({{"reason", repeated("x", 1000)}}));
    ASSERT_TRUE(narrow.has_value()) << narrow.error();
    // 1000 + 101: the resolution body also carries action and expirationSecs, which makes its
    // fixed part 37 bytes longer than the 64 of the reopen body. With the wide reason this is what
    // takes it over the byte limit that 4064 still meets.
    EXPECT_EQ(narrow->body.size(), 1101u);
    // The same wide reason makes a 4,101-byte resolution body.
    EXPECT_EQ(route_of(resolve({{"reason", wide_reason}})),
              std::unexpected(std::string("Reason is too long")));
}

// A host is accepted only when it is already written as the URL parser would write it, and then
// comes back unchanged. Nothing is normalised for the caller.
TEST(StaffRoutes, CommunityHostsMustBeTheParsersOwnForm) {
    for (const std::string_view host : {"community.example", "community.example:8443", "192.0.2.1",
                                        "[2001:db8::1]", "xn--bcher-kva.example"}) {
        EXPECT_EQ(check_community_host(host), std::string(host)) << host;
    }
    // Some of these are valid spellings of a host that the parser would rewrite: capitals are
    // lowered, port 443 is dropped as the https default and "ü" turns into its xn-- form. Others
    // carry more than a host, such as a path, a user name, a query or a fragment.
    for (const std::string_view host :
         {"", "Community.example", "community.example:443", "community.example/x", "ana@community.example",
          "community.example?x", "community.example#x", "b\u00fccher.example", "[2001:DB8::1]", "192.000.2.1",
          "community.example:", " community.example"}) {
        EXPECT_EQ(check_community_host(host), std::unexpected(std::string("Invalid zuvo host"))) << host;
    }
    // Four labels of 63 and three dots: 4 * 63 + 3 = 255 bytes, the longest host accepted here.
    const std::string longest =
        repeated("a", 63) + "." + repeated("b", 63) + "." + repeated("c", 63) + "." + repeated("d", 63);
    EXPECT_TRUE(check_community_host(longest).has_value());
    EXPECT_FALSE(check_community_host(longest + "e").has_value()) << "256 bytes";
}

// Accepts mixed case and returns it in lower case, which is why the routes can put the result
// straight into a path. The form without hyphens, with braces or with the urn prefix is refused,
// not converted.
TEST(StaffRoutes, UuidsAreOnlyTheHyphenatedForm) {
    EXPECT_EQ(parse_uuid_text(report_id), report_id_lowercase);
    EXPECT_EQ(parse_uuid_text("6f9619ff-8B86-d011-b42d-00c04fc964ff"), report_id_lowercase);
    // The last text has 35 valid characters and then a two-byte "é": 36 characters, as in a real
    // UUID, but 37 bytes.
    for (const std::string_view text :
         {"", "6f9619ff8b86d011b42d00c04fc964ff", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}",
          "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964f\xc3\xa9"}) {
        EXPECT_EQ(parse_uuid_text(text), std::unexpected(std::string("Expected a UUID"))) << text;
    }
}

}  // namespace
}  // namespace zuvo::app::relay_admin::routes_test
