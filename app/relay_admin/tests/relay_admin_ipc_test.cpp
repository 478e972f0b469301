// `relay_admin_discover` and `relay_admin_request` through the headless test host, against one
// loopback server that plays the community relay at https://127.0.0.1:port and its staff API at
// https://staff.zuvo.example:port, a name the test host maps to loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/hashing.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/ipc_session.hpp"
#include "testing/node_judge.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay_admin::ipc_test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::ScriptedReply;

// The identity that sign_in stores and that context names as signer by default. A test that wants
// a mismatch passes the key of another byte, such as 3.
constexpr std::uint8_t identity_byte = 9;
// Given to the routes in capitals, while the expected paths use the lower-case form below, so the
// cases with a report or feedback id also check that the id is lowered on its way into the URL.
const std::string report_id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const std::string report_id_lowercase = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
const std::string request_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
// 63 + 1 characters: a lower-case hex value of exactly 64, the form the routes ask of a public key
// or an event id.
const std::string member = std::string(63, 'a') + "b";
const std::string prefix = "/api/admin/v1";

// Puts both texts into the JSON without escaping, so neither may hold a quote or a backslash.
std::string error_envelope(std::string_view code, std::string_view message) {
    return R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
           R"(","requestId":")" + request_id + R"("}})";
}

// The name in --admin-host must be the same as staff_name, or the advertised host is not mapped to
// loopback. --admin-any-address lifts the address filter, which would otherwise refuse 127.0.0.1.
// A test that sets extra_arguments replaces both and has to repeat what it still needs.
struct StaffHostOptions {
    std::string staff_name = "staff.zuvo.example";
    std::vector<std::string> extra_arguments = {"--admin-host=staff.zuvo.example=127.0.0.1",
                                                "--admin-any-address"};
};

// One test host process with the relay it talks to. The constructor starts the relay first,
// because its port and its certificate go into the advertised origin and the host's start-up
// settings. If the relay cannot start, session stays null, which is why the tests assert it before
// anything else.
class StaffSession {
public:
    explicit StaffSession(StaffHostOptions options = {}) {
        auto started = testing::TestRelay::start();
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        relay = std::move(*started);
        staff_origin = "https://" + options.staff_name + ":" + std::to_string(relay->port());
        // The standing answers, used when a test has queued none with enqueue_for. The information
        // document names the origin with a trailing slash, so discovery has to normalise it to
        // give staff_origin. Any other path gets 599, which makes a call that a test did not
        // script show up as a failure.
        relay->set_responder([document = Json{{"admin_api", staff_origin + "/"}}.dump()](
                                 const testing::RecordedRequest& request) {
            if (request.target == "/") {
                return ScriptedReply::with_body(200, document, "application/nostr+json");
            }
            return ScriptedReply::with_body(599, "unscripted", "text/plain");
        });
        platform::Environment environment = testing::private_zuvo_environment(folder.path());
        // The relay's certificate authority is handed over twice: here in the environment and
        // again below as --admin-authority, since the staff calls take theirs from the arguments.
        environment["ZUVO_TEST_RELAY_AUTHORITY"] = relay->certificate_authority_pem();
        environment.erase("DISPLAY");
        // A proxy that does not exist: staff calls never go through one.
        environment["https_proxy"] = "http://127.0.0.1:9";
        environment["HTTPS_PROXY"] = "http://127.0.0.1:9";
        environment["all_proxy"] = "http://127.0.0.1:9";
        std::vector<std::string> arguments{"--admin-authority=" + relay->certificate_authority_pem()};
        arguments.insert(arguments.end(), options.extra_arguments.begin(), options.extra_arguments.end());
        session = std::make_unique<testing::IpcSession>(testing::ipc_test_host_program(),
                                                        std::move(arguments), environment);
    }

    // The target as the interface confirmed it: which relay, which staff origin and which
    // identity. Tests copy it and alter one field to see the call refused.
    Json context(std::string signer = testing::IdentityFixture::public_key_of(identity_byte)) const {
        return {{"relay", relay->origin()}, {"origin", staff_origin}, {"signer", std::move(signer)}};
    }

    // The whole answer line of one call.
    std::string line(const std::string& command, const Json& payload) {
        // Numbers start at 1 and go up by one per call, so a test can write out a whole answer
        // line in advance. sign_in takes one, which makes the first staff call after it number 2.
        const std::uint64_t callback = next_callback++;
        session->send({{"cmd", command}, {"callback", callback}, {"payload", payload}, {"window", "main"}});
        // When nothing comes within 60 seconds the text names the command, so a comparison of
        // lines shows which call went unanswered.
        return session->answer_line(callback, 60s).value_or("no answer to " + command);
    }
    Json answer(const std::string& command, const Json& payload) {
        return Json::parse(line(command, payload));
    }
    std::string staff_line(const Json& request) {
        return line("relay_admin_request", {{"context", context()}, {"request", request}});
    }
    Json staff_outcome(const Json& request, const Json& context_value) {
        const Json answered =
            answer("relay_admin_request", {{"context", context_value}, {"request", request}});
        // There are two layers. The command's own "ok" holds the staff outcome, which has an "ok"
        // of true or false inside. A request that could not be read fails the command instead and
        // comes back here as an object with "err", so that the two cannot be confused.
        return answered.contains("ok") ? answered["ok"] : Json{{"err", answered["err"]}};
    }
    Json staff_outcome(const Json& request) { return staff_outcome(request, context()); }

    bool sign_in() {
        // Puts the key into the secret store as an earlier run would have left it, then has the
        // host restore it. The restored public key must match, as the contexts built later name it
        // as signer.
        if (!testing::secret_tool_store(identity::identity_credential_service(), "human",
                                        testing::IdentityFixture::nsec_of(identity_byte))) {
            return false;
        }
        const Json restored = answer("identity_restore", Json::object());
        EXPECT_EQ(restored.value("ok", Json()), testing::IdentityFixture::public_key_of(identity_byte))
            << restored.dump();
        return restored.value("ok", Json()) == testing::IdentityFixture::public_key_of(identity_byte);
    }

    // What reached the staff API, leaving out the relay's information document.
    std::vector<testing::RecordedRequest> staff_requests() const {
        std::vector<testing::RecordedRequest> staff;
        for (auto& request : relay->requests()) {
            if (request.target != "/") {
                staff.push_back(std::move(request));
            }
        }
        return staff;
    }

    // Members go in reverse order, so the session ends before the relay it talks to and before the
    // folder its environment points into.
    testing::TemporaryFolder folder;
    std::unique_ptr<testing::TestRelay> relay;
    std::string staff_origin;
    std::unique_ptr<testing::IpcSession> session;
    std::uint64_t next_callback = 1;
};

// Builds the complete outcome, so a comparison also covers the fields a case is not about. status
// and code are Json because null is a real value for them: no status line came, or no code was
// accepted from the answer.
Json failure_of(std::string category, Json status, bool body_complete, bool body_empty, Json code,
                bool not_sent, bool auth_lost, std::string message) {
    return {{"ok", false},
            {"failure",
             {{"category", std::move(category)},
              {"status", std::move(status)},
              {"bodyComplete", body_complete},
              {"bodyEmpty", body_empty},
              {"code", std::move(code)},
              {"notSent", not_sent},
              {"authLost", auth_lost},
              {"message", std::move(message)}}}};
}

// The shape of a call that stopped before the staff API was contacted: no status, no body, and
// notSent true.
Json not_sent(std::string message) {
    return failure_of("notSent", nullptr, false, false, nullptr, true, false, std::move(message));
}

class RelayAdminIpcTest : public testing::IdentityEntryTest {};

TEST_F(RelayAdminIpcTest, DiscoveryNamesOnlyUsablePublicOrigins) {
    StaffSession zuvo;
    ASSERT_TRUE(zuvo.session);
    // Nobody has signed in, so this is callback 1. The origin comes back without the slash that
    // the document has.
    EXPECT_EQ(zuvo.line("relay_admin_discover", {{"relay", zuvo.relay->origin()}}),
              R"({"callback":1,"ok":")" + zuvo.staff_origin + R"("})");
    // An origin that cannot be used is expected as null and not as an error. Only a relay that
    // fails to give its document, like the 500 below, makes the command fail.
    for (const Json& document :
         {Json{{"admin_api", "http://staff.example.com"}},
          Json{{"admin_api", "https://staff.example.com/path"}}, Json{{"admin_api", "https://printer.lan"}},
          Json{{"admin_api", 7}}, Json::array({"https://staff.example.com"})}) {
        zuvo.relay->enqueue_for("/",
                                ScriptedReply::with_body(200, document.dump(), "application/nostr+json"));
        EXPECT_EQ(zuvo.answer("relay_admin_discover", {{"relay", zuvo.relay->origin()}})["ok"], Json(nullptr))
            << document.dump();
    }
    zuvo.relay->enqueue_for("/", ScriptedReply::with_body(500, "{}"));
    EXPECT_EQ(zuvo.answer("relay_admin_discover", {{"relay", zuvo.relay->origin()}})["err"],
              "Zuvo discovery failed");
    EXPECT_EQ(zuvo.answer("relay_admin_discover", {{"relay", "http://127.0.0.1"}})["err"],
              "Relay access requires an HTTPS origin without credentials or a path");
    // Nobody is signed in here.
    EXPECT_EQ(zuvo.staff_outcome({{"route", "probe"}}), not_sent("Sign in first"));
    // Discovery reads nothing but "/", and the probe stopped before sending because no identity
    // was there to sign it.
    EXPECT_TRUE(zuvo.staff_requests().empty());
}

TEST_F(RelayAdminIpcTest, EveryRouteIsSentSignedAndAnsweredAsTheStaffApiWroteIt) {
    StaffSession zuvo;
    ASSERT_TRUE(zuvo.session);
    ASSERT_TRUE(zuvo.sign_in());
    struct Case {
        Json request;
        std::string method;
        std::string target;
        std::string body;
        std::uint16_t status;
        // The staff API's answer, written with its keys in byte order, as the outcome carries it.
        std::string answer;
    };
    // The same action record is nested in two answers, the one for resolving a report and the one
    // for cancelling it.
    const std::string action =
        R"({"action":"timeout","actorPubkey":"p","actorRole":"operator","createdAt":"c","id":"a",)"
        R"("requestId":"r","status":"enforcing","updatedAt":"u"})";
    const std::string report =
        R"({"communityHost":"h","communityId":"c","createdAt":"c","id":"r","reportEventId":"e",)"
        R"("reportType":"spam","reporterPubkey":"p","status":"open","target":"t","targetKind":"message"})";
    // Several rows pin down how a request is written. A query follows the route's own order, so
    // status comes before limit. Values are form-encoded: "c 1" becomes "c+1" and "a b&c" becomes
    // "a+b%26c". An optional field left out of a resolve or a direct action is sent as null. A 204
    // has no body and gives the value null, and the unknown "extra" field of a member passes
    // through unchanged.
    const std::vector<Case> cases{
        {{{"route", "probe"}},
         "GET",
         prefix + "/probe",
         "",
         200,
         R"({"authMode":"nip98","canAct":true,"canStaff":false,"status":"ok"})"},
        {{{"route", "listReports"}, {"query", {{"limit", 5}, {"status", "open"}}}},
         "GET",
         prefix + "/reports?status=open&limit=5",
         "",
         200,
         "[" + report + "]"},
        {{{"route", "getReport"}, {"id", report_id}},
         "GET",
         prefix + "/reports/" + report_id_lowercase,
         "",
         200,
         report},
        {{{"route", "resolveReport"}, {"id", report_id}, {"action", "ban"}, {"requestId", request_id}},
         "POST",
         prefix + "/reports/" + report_id_lowercase + "/resolve",
         R"({"action":"ban","expirationSecs":null,"reason":null,"requestId":")" + request_id + R"("})",
         200,
         R"({"activeAction":)" + action + R"(,"status":"processing"})"},
        {{{"route", "reopenReport"}, {"id", report_id}, {"requestId", request_id}, {"reason", "again"}},
         "POST",
         prefix + "/reports/" + report_id_lowercase + "/reopen",
         R"({"reason":"again","requestId":")" + request_id + R"("})",
         200,
         R"({"status":"open"})"},
        {{{"route", "cancelReport"}, {"id", report_id}, {"actionId", request_id}},
         "POST",
         prefix + "/reports/" + report_id_lowercase + "/cancel",
         R"({"actionId":")" + request_id + R"("})",
         200,
         R"({"activeAction":)" + action + R"(,"status":"open"})"},
        {{{"route", "listFeedback"}},
         "GET",
         prefix + "/feedback",
         "",
         200,
         R"([{"bodySummary":"b","id":"f","receivedAt":"t","status":"new","submitterPubkey":"p"}])"},
        {{{"route", "getFeedback"}, {"id", report_id}},
         "GET",
         prefix + "/feedback/" + report_id_lowercase,
         "",
         200,
         R"({"body":"b","eventCreatedAt":"c","eventId":"e","id":"f","receivedAt":"t","status":"archived",)"
         R"("submitterPubkey":"p"})"},
        {{{"route", "setFeedbackStatus"}, {"id", report_id}, {"status", "reviewed"}},
         "PATCH",
         prefix + "/feedback/" + report_id_lowercase,
         R"({"status":"reviewed"})",
         200,
         R"({"status":"reviewed"})"},
        {{{"route", "listOperators"}},
         "GET",
         prefix + "/operators",
         "",
         200,
         R"([{"effectiveRole":"operator","pubkey":"p","sources":["config"]}])"},
        {{{"route", "putOperator"}, {"pubkey", member}, {"role", "moderator"}},
         "PUT",
         prefix + "/operators/" + member,
         R"({"role":"moderator"})",
         200,
         R"({"effectiveRole":"moderator","pubkey":"p","sources":["db"]})"},
        {{{"route", "deleteOperator"}, {"pubkey", member}},
         "DELETE",
         prefix + "/operators/" + member,
         "",
         200,
         R"({"deleted":"p"})"},
        {{{"route", "listRestrictions"}, {"communityHost", "community.example"}, {"cursor", "c 1"}},
         "GET",
         prefix + "/members/restrictions?communityHost=community.example&cursor=c+1",
         "",
         200,
         R"({"items":[{"actorPubkey":"a","banned":false,"pubkey":"p","updatedAt":"t"}],"nextCursor":"n"})"},
        {{{"route", "liftRestriction"},
          {"communityHost", "community.example"},
          {"kind", "ban"},
          {"pubkey", member}},
         "DELETE",
         prefix + "/members/" + member + "/ban?communityHost=community.example",
         "",
         204,
         "null"},
        {{{"route", "directAction"},
          {"communityHost", "community.example"},
          {"action", "timeout"},
          {"target", member},
          {"expirationSecs", 60},
          {"requestId", request_id}},
         "POST",
         prefix + "/members/" + member + "/timeout?communityHost=community.example",
         R"({"expirationSecs":60,"reason":null,"requestId":")" + request_id + R"("})",
         202,
         R"({"actionId":"a","replayed":false,"state":"pending"})"},
        {{{"route", "listCommunities"}, {"q", "a b&c"}, {"limit", 10}},
         "GET",
         prefix + "/communities?q=a+b%26c&limit=10",
         "",
         200,
         R"({"items":[{"host":"h","id":"c"}]})"},
        {{{"route", "searchMembers"}, {"communityHost", "community.example"}, {"q", "ana"}},
         "GET",
         prefix + "/members/search?communityHost=community.example&q=ana",
         "",
         200,
         R"({"items":[{"nip05":"n","pubkey":"p"}]})"},
        {{{"route", "getMember"}, {"communityHost", "community.example"}, {"pubkey", member}},
         "GET",
         prefix + "/members/" + member + "?communityHost=community.example",
         "",
         200,
         R"({"banned":false,"extra":[1],"profile":{"about":"a"},"pubkey":"p","role":"admin"})"},
        {{{"route", "getEvent"}, {"communityHost", "community.example"}, {"id", member}},
         "GET",
         prefix + "/events/" + member + "?communityHost=community.example",
         "",
         200,
         R"({"authorPubkey":"a","content":"","createdAt":"c","id":"e","kind":1})"},
    };
    // One JSON text for each sent request, collected so that the Node script runs once after the
    // loop and not once per route.
    std::vector<std::string> judged;
    std::set<std::string> routes;
    for (const Case& each : cases) {
        routes.insert(each.request["route"].get<std::string>());
        const std::size_t before = zuvo.staff_requests().size();
        // A 204 is sent with an empty body and no type, although its row's answer is "null": that
        // is what the outcome must hold, not what the server writes.
        zuvo.relay->enqueue_for(each.target,
                                ScriptedReply::with_body(each.status, each.status == 204 ? "" : each.answer,
                                                         each.status == 204 ? "" : "application/json"));
        // Read before the call, which raises the counter while it builds its command.
        const std::uint64_t callback = zuvo.next_callback;
        EXPECT_EQ(zuvo.staff_line(each.request), R"({"callback":)" + std::to_string(callback) +
                                                     R"(,"ok":{"ok":true,"value":)" + each.answer + "}}")
            << each.request.dump();
        const auto received = zuvo.staff_requests();
        // Exactly one more request, so a call that was sent twice would fail here. It is also what
        // makes back() the request of this row.
        ASSERT_EQ(received.size(), before + 1) << each.request.dump();
        const testing::RecordedRequest& sent = received.back();
        EXPECT_EQ(sent.method, each.method);
        EXPECT_EQ(sent.target, each.target);
        EXPECT_EQ(sent.body, each.body);
        EXPECT_EQ(sent.header("host"), "staff.zuvo.example:" + std::to_string(zuvo.relay->port()));
        EXPECT_EQ(sent.header("accept"), "application/json");
        // The header must be absent, not empty, when the route sends no body.
        EXPECT_EQ(sent.header("content-type"),
                  each.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
        ASSERT_TRUE(sent.header("authorization"));
        // The URL to judge is put together from the advertised origin and the target the server
        // saw, so a signature over some other URL does not pass.
        Json judged_case{{"authorization", *sent.header("authorization")},
                         {"url", zuvo.staff_origin + sent.target},
                         {"method", sent.method},
                         {"payloadAlways", true}};
        if (!each.body.empty()) {
            // Sent as hex so that the script gets the exact bytes that went over the wire.
            judged_case["body"] =
                text::hex_encode({reinterpret_cast<const std::uint8_t*>(sent.body.data()), sent.body.size()});
        }
        judged.push_back(judged_case.dump());
    }
    // A set counts a repeated route once, so 19 shows that the rows cover 19 different routes.
    EXPECT_EQ(routes.size(), 19u);
    for (const std::string& verdict : testing::run_node_judge("nip98.mjs", judged)) {
        EXPECT_EQ(verdict, "ok");
    }
}

// The main divide is between reading and changing. When the answer leaves open what happened, a
// call that changes something is reported as ambiguous, because it may have taken effect, while a
// read can often name the cause. The same redirect is "intercepted" for a list and "ambiguous" for
// a resolve.
TEST_F(RelayAdminIpcTest, AnswersAreClassifiedByWhatIsKnownOfTheCallsFate) {
    StaffSession zuvo;
    ASSERT_TRUE(zuvo.session);
    ASSERT_TRUE(zuvo.sign_in());
    const Json list_reports{{"route", "listReports"}, {"query", Json::object()}};
    const Json resolve{
        {"route", "resolveReport"}, {"id", report_id}, {"action", "ban"}, {"requestId", request_id}};
    const Json put_operator{{"route", "putOperator"}, {"pubkey", member}, {"role", "operator"}};
    const Json direct{{"route", "directAction"},
                      {"communityHost", "c.example"},
                      {"action", "ban"},
                      {"target", member},
                      {"requestId", request_id}};
    const std::string reports = prefix + "/reports";
    const std::string resolved = prefix + "/reports/" + report_id_lowercase + "/resolve";
    const std::string operators = prefix + "/operators/" + member;
    const std::string directed = prefix + "/members/" + member + "/ban?communityHost=c.example";
    // Adds to a copy and keeps the headers the reply already had, such as its content type.
    auto with_headers = [](ScriptedReply reply, std::vector<platform::net::HttpHeader> headers) {
        reply.headers.insert(reply.headers.end(), headers.begin(), headers.end());
        return reply;
    };
    // The bare "Nostr" challenge. With it the envelope is believed, and its code and message reach
    // the outcome. The rows with a realm parameter send the same body and get no code and a
    // general message instead.
    const ScriptedReply unauthorized =
        with_headers(ScriptedReply::with_body(401, error_envelope("unauthorized", "nope")),
                     {{"WWW-Authenticate", "Nostr"}});

    zuvo.relay->enqueue_for(reports, unauthorized);
    // Compared as a whole line to fix the key order as well. The number is 2 because sign_in took
    // 1.
    EXPECT_EQ(
        zuvo.staff_line(list_reports),
        R"({"callback":2,"ok":{"failure":{"authLost":true,"bodyComplete":true,"bodyEmpty":false,)"
        R"("category":"unauthorized","code":"unauthorized","message":"nope","notSent":false,"status":401},)"
        R"("ok":false}})");
    struct Case {
        std::string name;
        Json request;
        std::string target;
        ScriptedReply reply;
        Json outcome;
    };
    // Exactly 65,536 bytes, the most an error body may have. With one "x" more it is refused as
    // too large, both when its length is announced and when it comes in chunks, where the excess
    // shows only while reading.
    const std::string big_error(65'536, 'x');
    // Neighbouring rows differ in one thing. An empty 404 means the relay lacks the route, while a
    // 404 with an envelope is a plain refusal. A 409 settles a state-changing call only when an
    // envelope came with it. A 503 stays ambiguous even with an envelope and even for a read,
    // though its code and message are passed on. 128 nested arrays are valid JSON but too deep.
    const std::vector<Case> cases{
        {"challenge with a parameter, state-changing", put_operator, operators,
         with_headers(ScriptedReply::with_body(401, error_envelope("unauthorized", "nope")),
                      {{"WWW-Authenticate", R"(Nostr realm="x")"}}),
         failure_of("ambiguous", 401, true, false, nullptr, false, true,
                    "The relay could not confirm the result")},
        {"challenge with a parameter, read-only", list_reports, reports,
         with_headers(ScriptedReply::with_body(401, error_envelope("unauthorized", "nope")),
                      {{"WWW-Authenticate", R"(Nostr realm="x")"}}),
         failure_of("unauthorized", 401, true, false, nullptr, false, true,
                    "The relay did not accept this identity")},
        {"redirect, read-only", list_reports, reports, ScriptedReply::redirect(302, "https://login.example/"),
         failure_of("intercepted", 302, false, false, nullptr, false, false,
                    "A sign-in page or gateway answered instead of the admin API")},
        {"redirect, state-changing", resolve, resolved,
         ScriptedReply::redirect(302, "https://login.example/"),
         failure_of("ambiguous", 302, false, false, nullptr, false, false,
                    "A sign-in page or gateway answered instead of the admin API")},
        {"html", list_reports, reports, ScriptedReply::with_body(200, "<html>", "TEXT/HTML; charset=utf-8"),
         failure_of("intercepted", 200, false, false, nullptr, false, false,
                    "A sign-in page or gateway answered instead of the admin API")},
        {"forbidden with another code", list_reports, reports,
         ScriptedReply::with_body(403, error_envelope("nope", "no")),
         failure_of("forbidden", 403, true, false, nullptr, false, true,
                    "This identity is not allowed to do that")},
        {"404 empty", list_reports, reports, ScriptedReply::with_body(404, "", ""),
         failure_of("unsupported", 404, true, true, nullptr, false, false,
                    "This relay doesn't support that yet")},
        {"404 envelope", list_reports, reports,
         ScriptedReply::with_body(404, error_envelope("not_found", "gone")),
         failure_of("rejected", 404, true, false, "not_found", false, false, "gone")},
        {"409 without envelope, state-changing", direct, directed,
         ScriptedReply::with_body(409, "busy", "text/plain"),
         failure_of("ambiguous", 409, true, false, nullptr, false, false,
                    "The relay could not confirm the result")},
        {"409 envelope, state-changing", direct, directed,
         ScriptedReply::with_body(409, error_envelope("conflict", "taken")),
         failure_of("rejected", 409, true, false, "conflict", false, false, "taken")},
        {"503 envelope", list_reports, reports,
         ScriptedReply::with_body(503, error_envelope("busy", "later")),
         failure_of("ambiguous", 503, true, false, "busy", false, false, "later")},
        {"error body at the limit", list_reports, reports,
         ScriptedReply::with_body(400, big_error, "text/plain"),
         failure_of("rejected", 400, true, false, nullptr, false, false, "The relay rejected the request")},
        {"error body over the limit", list_reports, reports,
         ScriptedReply::with_body(400, big_error + "x", "text/plain"),
         failure_of("ambiguous", 400, false, false, nullptr, false, false,
                    "The admin response was too large")},
        {"error body over the limit, chunked", list_reports, reports,
         ScriptedReply::chunked(400, big_error + "x"),
         failure_of("ambiguous", 400, false, false, nullptr, false, false,
                    "The admin response was too large")},
        {"not json", list_reports, reports, ScriptedReply::with_body(200, "[", "application/json"),
         failure_of("ambiguous", 200, true, false, nullptr, false, false,
                    "The admin API returned an unexpected response")},
        {"too deep", list_reports, reports,
         ScriptedReply::with_body(200, std::string(128, '[') + std::string(128, ']'), "application/json"),
         failure_of("ambiguous", 200, true, false, nullptr, false, false,
                    "The admin API returned an unexpected response")},
        {"empty where a record is due", list_reports, reports, ScriptedReply::with_body(200, "", ""),
         failure_of("ambiguous", 200, true, true, nullptr, false, false,
                    "The admin API returned an unexpected response")},
        {"cut off", list_reports, reports, ScriptedReply::cut_midway("[]     ", 3),
         failure_of("ambiguous", 200, false, false, nullptr, false, false, "The admin response was cut off")},
        {"refused connection", list_reports, reports, ScriptedReply::close_without_answer(),
         failure_of("ambiguous", nullptr, false, false, nullptr, false, false,
                    "The admin request could not be confirmed")},
    };
    for (const Case& each : cases) {
        // Queued right before its call and used up by it, so no reply is left over for the next
        // row with the same target.
        zuvo.relay->enqueue_for(each.target, each.reply);
        EXPECT_EQ(zuvo.staff_outcome(each.request), each.outcome) << each.name;
    }
}

// 327,679 reports of 159 bytes each, in one list of just under 50 MiB, the route's limit. Each is
// written as the array of its fields, which its record also reads, so that so many fit.
std::string fifty_mebibyte_report_list() {
    // 327,679 reports of 159 bytes, 327,678 commas and 2 brackets make 52,428,641 bytes, which is
    // 159 below the limit of 52,428,800. One more report would add 160 with its comma and go one
    // byte over.
    constexpr std::size_t reports = 327'679;
    constexpr std::size_t report_size = 159;
    std::string list = "[";
    // 327,679 × 160 + 1 is the finished list's exact size, so the text does not have to be moved
    // while it grows.
    list.reserve(reports * (report_size + 1) + 1);
    for (std::size_t index = 0; index < reports; ++index) {
        std::string report = R"(["r-)" + std::to_string(index) + R"(","c","h","e","p","message","t)";
        const std::string_view last = R"(","spam",null,null,null,"open",null,null,null,null,"c",null])";
        // Fills the field that begins with "t" until the report has its size. The fixed parts take
        // 34 and 60 bytes, so index 0, with one digit, gets 64 fillers and index 327,678, with
        // six, gets 59. The parts must stay below report_size together, since the subtraction is
        // unsigned and would wrap.
        report += std::string(report_size - report.size() - last.size(), 'x');
        report += last;
        list += (index > 0 ? "," : "") + report;
    }
    return list + "]";
}

TEST_F(RelayAdminIpcTest, AListOfFiftyMebibytesIsAnsweredWithinTwiceItsSizeInMemory) {
    StaffSession zuvo;
    ASSERT_TRUE(zuvo.session);
    ASSERT_TRUE(zuvo.sign_in());
    const Json list_reports{{"route", "listReports"}, {"query", Json::object()}};
    const std::string reports = prefix + "/reports";
    // A first list, so that what any call needs is already counted.
    zuvo.relay->enqueue_for(reports, ScriptedReply::with_body(200, "[]"));
    ASSERT_EQ(zuvo.staff_outcome(list_reports), (Json{{"ok", true}, {"value", Json::array()}}));
    const std::string list = fifty_mebibyte_report_list();
    // Guards the arithmetic above: a change to the report's text that shifts the size is caught
    // here and not as a puzzling refusal.
    ASSERT_EQ(list.size(), 52'428'641u);
    // A high-water mark and not the present use, so the difference is how far this one call pushed
    // the peak.
    const std::uint64_t peak_before = zuvo.session->peak_resident_bytes();
    zuvo.relay->enqueue_for(reports, ScriptedReply::with_body(200, list));
    const std::string answered = zuvo.staff_line(list_reports);
    const std::uint64_t peak_after = zuvo.session->peak_resident_bytes();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, 50 MiB each, when they
    // differ. The first 300 characters are enough to see an error outcome.
    EXPECT_TRUE(answered == R"({"callback":3,"ok":{"ok":true,"value":)" + list + "}}")
        << answered.substr(0, 300);
    RecordProperty("peak_before_mib", std::to_string(peak_before / 1'048'576));
    RecordProperty("peak_after_mib", std::to_string(peak_after / 1'048'576));
    // Twice the list is 104,857,282 bytes. That leaves room for about one further copy beside the
    // received body, and a parsed tree of the whole list would be likely to exceed it.
    EXPECT_LT(peak_after - peak_before, 2 * list.size())
        << "peak " << peak_before / 1'048'576 << " MiB before, " << peak_after / 1'048'576 << " MiB after";
}

TEST_F(RelayAdminIpcTest, FourStaffCallsRunAtOnceSixteenWaitAndOneMoreIsRefused) {
    StaffSession zuvo;
    ASSERT_TRUE(zuvo.session);
    ASSERT_TRUE(zuvo.sign_in());
    const std::string probe_answer = R"({"authMode":"nip98","canAct":true,"canStaff":true,"status":"ok"})";
    const Json probe{{"route", "probe"}};
    // Four that run and sixteen that wait. Each needs a held reply of its own, because the waiting
    // calls are sent later and take theirs then.
    const std::size_t held_calls = 20;
    for (std::size_t index = 0; index < held_calls; ++index) {
        zuvo.relay->enqueue_for(prefix + "/probe", ScriptedReply::hold_midway(probe_answer, 3));
    }
    std::vector<std::uint64_t> callbacks;
    for (std::size_t index = 0; index < held_calls; ++index) {
        callbacks.push_back(zuvo.next_callback++);
        // Sent without waiting for an answer. line would block on the first held call, and the
        // other nineteen would not go out.
        zuvo.session->send({{"cmd", "relay_admin_request"},
                            {"callback", callbacks.back()},
                            {"payload", {{"context", zuvo.context()}, {"request", probe}}},
                            {"window", "main"}});
    }
    // Gives the calls up to 150 × 100 ms, or 15 seconds, to reach the server. It returns the count
    // and not a yes or no, so the assertion prints how many arrived.
    const auto four_held = [&] {
        for (int tries = 0; tries < 150 && zuvo.staff_requests().size() < 4; ++tries) {
            std::this_thread::sleep_for(100ms);
        }
        return zuvo.staff_requests().size();
    };
    ASSERT_EQ(four_held(), 4u);
    // The line is full: the next call is refused at once, while the others still wait.
    EXPECT_EQ(zuvo.staff_outcome(probe), not_sent("Too many staff calls are waiting"));
    // A pause for a fifth call to show itself. Without it the count below could be taken before a
    // call beyond the limit had arrived.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(zuvo.staff_requests().size(), 4u);

    // Each call that finishes makes room for a waiting one, so from here the remaining sixteen go
    // out as well.
    zuvo.relay->release_held_replies();
    for (const std::uint64_t callback : callbacks) {
        const auto answered = zuvo.session->answer(callback, 60s);
        ASSERT_TRUE(answered) << callback;
        EXPECT_EQ((*answered)["ok"], (Json{{"ok", true}, {"value", Json::parse(probe_answer)}}));
    }
    // The twenty held calls and nothing else: the refused one did not reach the staff API.
    EXPECT_EQ(zuvo.staff_requests().size(), held_calls);
}

TEST_F(RelayAdminIpcTest, TheWholeExchangeHasOneTimeLimit) {
    // Setting extra_arguments replaces the defaults, so the host mapping and the address switch
    // are repeated beside the limit of 1,500 ms.
    StaffSession zuvo({.extra_arguments = {"--admin-host=staff.zuvo.example=127.0.0.1", "--admin-any-address",
                                           "--admin-total-ms=1500"}});
    ASSERT_TRUE(zuvo.session);
    ASSERT_TRUE(zuvo.sign_in());
    const Json probe{{"route", "probe"}};
    // The head arrives, so the outcome knows the status 200, but the body stops and the limit ends
    // the wait. With no answer at all, as below, the status is null and the message is another
    // one.
    zuvo.relay->enqueue_for(prefix + "/probe", ScriptedReply::stall_after_head(R"({"status":"ok"})", 3));
    EXPECT_EQ(zuvo.staff_outcome(probe), failure_of("ambiguous", 200, false, false, nullptr, false, false,
                                                    "The admin response was cut off"));
    zuvo.relay->enqueue_for(prefix + "/probe", ScriptedReply::never_answer());
    EXPECT_EQ(zuvo.staff_outcome(probe), failure_of("ambiguous", nullptr, false, false, nullptr, false, false,
                                                    "The admin request could not be confirmed"));
}

TEST_F(RelayAdminIpcTest, NothingIsSentToATargetThatNoLongerHolds) {
    StaffSession zuvo;
    ASSERT_TRUE(zuvo.session);
    const Json probe{{"route", "probe"}};
    ASSERT_TRUE(zuvo.sign_in());
    // Identity 9 is signed in and the context names identity 3, as when the person switched after
    // the interface confirmed the target.
    EXPECT_EQ(zuvo.staff_outcome(probe, zuvo.context(testing::IdentityFixture::public_key_of(3))),
              not_sent("The signed-in identity changed"));
    // The signer is compared as text: the same key in capitals counts as another identity.
    std::string upper_signer = testing::IdentityFixture::public_key_of(identity_byte);
    std::ranges::transform(upper_signer, upper_signer.begin(),
                           [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(zuvo.staff_outcome(probe, zuvo.context(upper_signer)),
              not_sent("The signed-in identity changed"));

    // A valid public origin, but not the one the relay's document names. The document is asked
    // again for the call, so an origin the interface remembers is not enough.
    Json elsewhere = zuvo.context();
    elsewhere["origin"] = "https://other.zuvo.example";
    EXPECT_EQ(zuvo.staff_outcome(probe, elsewhere),
              not_sent("The relay no longer advertises this admin host"));
    // A trailing slash is no difference, because the origin is normalised before it is compared.
    // This is the one call in the test that goes through.
    Json slash = zuvo.context();
    slash["origin"] = zuvo.staff_origin + "/";
    zuvo.relay->enqueue_for(
        prefix + "/probe",
        ScriptedReply::with_body(200, R"({"authMode":"nip98","canAct":true,"canStaff":true,"status":"ok"})"));
    EXPECT_EQ(zuvo.staff_outcome(probe, slash)["ok"], true);
    // Queued for one request only; after it the standing document is back. A document without the
    // field means the host is no longer advertised, while the 502 below means that nothing could
    // be confirmed.
    zuvo.relay->enqueue_for("/", ScriptedReply::with_body(200, "{}", "application/nostr+json"));
    EXPECT_EQ(zuvo.staff_outcome(probe), not_sent("The relay no longer advertises this admin host"));
    zuvo.relay->enqueue_for("/", ScriptedReply::with_body(502, "{}"));
    EXPECT_EQ(zuvo.staff_outcome(probe), not_sent("Could not reach the relay to confirm its admin host"));
    Json bad_relay = zuvo.context();
    bad_relay["relay"] = "https://127.0.0.1/x";
    EXPECT_EQ(zuvo.staff_outcome(probe, bad_relay),
              not_sent("Relay access requires an HTTPS origin without credentials or a path"));
    // A private address written into the origin is refused even though this session runs with
    // --admin-any-address.
    Json local_origin = zuvo.context();
    local_origin["origin"] = "https://10.0.0.1";
    EXPECT_EQ(zuvo.staff_outcome(probe, local_origin),
              not_sent("The admin host resolves to a private or local address"));
    // The route's own checks come after the target's.
    EXPECT_EQ(zuvo.staff_outcome(
                  {{"route", "putOperator"}, {"pubkey", "A" + member.substr(1)}, {"role", "operator"}}),
              not_sent("Expected a lowercase 64-character hex value"));
    // The single request is the probe whose origin had the slash.
    EXPECT_EQ(zuvo.staff_requests().size(), 1u);

    // An unreadable request costs no traffic at all, discovery included.
    const std::size_t before = zuvo.relay->requests().size();
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the message free. The error stands in "err" and not in a failure, since there was no
    // staff outcome to give.
    EXPECT_EQ(
        zuvo.staff_outcome({{"route", "nothing"}})
            .at("err")
            .get<std::string>()
            .rfind("invalid args `request` for command `relay_admin_request`: unknown variant `nothing`", 0),
        0u);
    EXPECT_EQ(zuvo.relay->requests().size(), before);
}

TEST_F(RelayAdminIpcTest, AHostWithAnyPrivateAddressIsNeverContacted) {
    // The name maps to one public and one loopback address, and --admin-any-address is left out so
    // that the filter applies. One private address refuses the host as a whole; the call does not
    // fall back to the public one.
    StaffSession zuvo({.staff_name = "public.zuvo.example",
                       .extra_arguments = {"--admin-host=public.zuvo.example=8.8.8.8,127.0.0.1"}});
    ASSERT_TRUE(zuvo.session);
    ASSERT_TRUE(zuvo.sign_in());
    ASSERT_EQ(zuvo.answer("relay_admin_discover", {{"relay", zuvo.relay->origin()}})["ok"],
              zuvo.staff_origin);
    // Taken after discovery, which has opened the relay connection by then, so a later rise could
    // come only from the staff call.
    const std::size_t connections = zuvo.relay->connections_accepted();
    EXPECT_EQ(zuvo.staff_outcome({{"route", "probe"}}),
              not_sent("The admin host resolves to a private or local address"));
    EXPECT_TRUE(zuvo.staff_requests().empty());
    // Discovery goes on the relay client's kept connection; none was opened for the staff API.
    EXPECT_EQ(zuvo.relay->connections_accepted(), connections);
}

std::string sha256_hex_of(std::string_view bytes) {
    return text::hex_encode(
        crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

std::string base64_of(std::string_view bytes) {
    return text::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A small picture's bytes and the reference that names them.
struct AttachmentFixture {
    // The length is given because the bytes are data and not text. With the 300 fillers the file
    // has 308 bytes. The digest and the target below are made from it when the fixture is built,
    // so the members must stay in this order.
    std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'p');
    std::string sha256 = sha256_hex_of(bytes);
    std::string target = prefix + "/feedback/" + report_id_lowercase + "/attachments/" + sha256;

    // The size comes from the bytes as they are now, but the digest is the stored one. A test that
    // swaps the bytes must set sha256 and target again.
    Json reference(std::string mime = "image/png") const {
        return {
            {"feedbackId", report_id}, {"sha256", sha256}, {"mime", std::move(mime)}, {"size", bytes.size()}};
    }
    ScriptedReply reply(std::string content_type = "image/png") const {
        return ScriptedReply::with_body(200, bytes, std::move(content_type));
    }
};

// Gives a cut or stalled reply the type of the picture. Otherwise the type check would refuse it
// first, and the case would not reach the length check or the cut it is about.
ScriptedReply typed_png(ScriptedReply reply) {
    std::erase_if(reply.headers, [](const auto& header) {
        return text::equals_ignoring_ascii_case(header.name, "content-type");
    });
    reply.headers.push_back({"Content-Type", "image/png"});
    return reply;
}

// An attachment command reports its failure under "err", unlike relay_admin_request, which wraps
// it in an "ok". Only a structured error can be read this way; the one for unreadable arguments is
// plain text, so that case calls answer itself.
Json preview_failure(StaffSession& zuvo, const Json& attachment) {
    const Json answered =
        zuvo.answer("relay_admin_attachment", {{"context", zuvo.context()}, {"attachment", attachment}});
    return answered.value("err", Json("answered")).value("failure", Json("no failure"));
}

Json local_failure(std::string message) {
    return not_sent(std::move(message))["failure"];
}

// A failure found while taking the download. bodyComplete is false even for a wrong digest, where
// the bytes did arrive, and notSent is false because the request went out.
Json answer_failure(std::string category, std::uint16_t status, Json code, std::string message) {
    return failure_of(std::move(category), status, false, false, std::move(code), false, false,
                      std::move(message))["failure"];
}

TEST_F(RelayAdminIpcTest, APreviewIsTheCheckedBytesOfAnImage) {
    StaffSession zuvo;
    ASSERT_TRUE(zuvo.session);
    ASSERT_TRUE(zuvo.sign_in());
    const AttachmentFixture picture;
    // Capitals, spaces and parameters differ between the answer and the reference. Both are
    // normalised before they are compared, so this still counts as image/png.
    zuvo.relay->enqueue_for(picture.target, picture.reply("IMAGE/PNG; charset=binary"));
    const std::uint64_t callback = zuvo.next_callback;
    EXPECT_EQ(
        zuvo.line("relay_admin_attachment",
                  {{"context", zuvo.context()}, {"attachment", picture.reference(" Image/PNG ; q=1")}}),
        R"({"callback":)" + std::to_string(callback) + R"(,"bytes":")" + base64_of(picture.bytes) + R"("})");
    ASSERT_EQ(zuvo.staff_requests().size(), 1u);
    EXPECT_EQ(zuvo.staff_requests()[0].method, "GET");
    EXPECT_EQ(zuvo.staff_requests()[0].body, "");

    struct Case {
        std::string name;
        Json attachment;
        // Left empty where the reference itself is refused: no request may go out, so there is
        // nothing to queue.
        std::optional<ScriptedReply> reply;
        Json failure;
    };
    std::string flipped_bytes = picture.bytes;
    // Changes one bit and keeps the length, so the size check passes and the digest has to catch
    // it. Byte 20 lies in the filler after the 8-byte start.
    flipped_bytes[20] ^= 1;
    auto with = [&picture](const std::string& key, Json value) {
        Json attachment = picture.reference();
        attachment[key] = std::move(value);
        return attachment;
    };
    // The first rows break the reference and end as local failures. The bounds are tried from
    // outside: 0, one byte over 10,485,760, and a type of 6 + 122 = 128 bytes. The rows with a
    // reply have a good reference and an answer that does not fit it, and show that type, size and
    // digest each have a code of their own.
    const std::vector<Case> cases{
        {"size 0", with("size", 0), std::nullopt, local_failure("The attachment size is out of range")},
        {"size over 10 MiB", with("size", 10'485'761), std::nullopt,
         local_failure("The attachment size is out of range")},
        {"id without hyphens", with("feedbackId", "6f9619ff8b86d011b42d00c04fc964ff"), std::nullopt,
         local_failure("Expected a UUID")},
        {"upper-case digest", with("sha256", text::lowercase_ascii(picture.sha256).substr(0, 63) + "A"),
         std::nullopt, local_failure("Expected a lowercase 64-character hex value")},
        {"short digest", with("sha256", picture.sha256.substr(1)), std::nullopt,
         local_failure("Expected a lowercase 64-character hex value")},
        {"type of a semicolon", with("mime", ";"), std::nullopt,
         local_failure("The attachment type is invalid")},
        {"type of white space", with("mime", " \t "), std::nullopt,
         local_failure("The attachment type is invalid")},
        {"type of 128 bytes", with("mime", "image/" + std::string(122, 'x')), std::nullopt,
         local_failure("The attachment type is invalid")},
        {"tab inside the type", with("mime", "image/\tpng"), std::nullopt,
         local_failure("The attachment type is invalid")},
        {"not an image", with("mime", "image/svg+xml"), std::nullopt,
         local_failure("Only images can be previewed")},
        {"another type answered", picture.reference(), picture.reply("application/octet-stream"),
         answer_failure("rejected", 200, "attachment_mime_mismatch", "The attachment type changed")},
        {"no type answered", picture.reference(), picture.reply(""),
         answer_failure("rejected", 200, "attachment_mime_mismatch", "The attachment type changed")},
        {"a byte flipped", picture.reference(), ScriptedReply::with_body(200, flipped_bytes, "image/png"),
         answer_failure("rejected", 200, "attachment_hash_mismatch", "The attachment content changed")},
        {"one byte short", picture.reference(),
         ScriptedReply::with_body(200, picture.bytes.substr(1), "image/png"),
         answer_failure("rejected", 200, "attachment_size_mismatch", "The attachment size changed")},
        {"cut off", picture.reference(), typed_png(ScriptedReply::cut_midway(picture.bytes, 100)),
         answer_failure("ambiguous", 200, nullptr, "The attachment download was cut off")},
        {"refused by the staff API", picture.reference(), ScriptedReply::with_body(404, "", ""),
         failure_of("unsupported", 404, true, true, nullptr, false, false,
                    "This relay doesn't support that yet")["failure"]},
    };
    for (const Case& each : cases) {
        if (each.reply) {
            zuvo.relay->enqueue_for(picture.target, *each.reply);
        }
        EXPECT_EQ(preview_failure(zuvo, each.attachment), each.failure) << each.name;
    }
    // A length announced one byte over the reference is refused before the body is read.
    zuvo.relay->enqueue_for(picture.target,
                            typed_png(ScriptedReply::stall_after_head(picture.bytes + "x", 0)));
    EXPECT_EQ(preview_failure(zuvo, picture.reference()),
              answer_failure("rejected", 200, "attachment_size_mismatch", "The attachment size changed"));
    // The reference's checks came first: none of them cost a request.
    EXPECT_EQ(zuvo.staff_requests().size(), 8u);
    EXPECT_EQ(zuvo.answer("relay_admin_attachment",
                          {{"context", zuvo.context()}, {"attachment", {{"feedbackId", "x"}}}})["err"],
              "invalid args `attachment` for command `relay_admin_attachment`: missing field `sha256`");
}

// Adds the dialog's answer to the default arguments, so the host mapping stays. The answer is
// fixed when the program starts, which is why each kind of dialog needs a session of its own.
StaffSession saving_session(std::vector<std::string> dialog) {
    StaffHostOptions options;
    options.extra_arguments.insert(options.extra_arguments.end(), dialog.begin(), dialog.end());
    return StaffSession(options);
}

Json save(StaffSession& zuvo, const AttachmentFixture& attachment, const Json& reference) {
    // The staff API answers with the very type the reference names, so a save through this helper
    // fails or succeeds by its dialog and its file and not by the type.
    zuvo.relay->enqueue_for(attachment.target, attachment.reply(reference["mime"].get<std::string>()));
    const Json answered =
        zuvo.answer("relay_admin_save_attachment", {{"context", zuvo.context()}, {"attachment", reference}});
    // Falls back to the whole answer when there is no "ok", so a mismatch prints the error.
    return answered.value("ok", answered);
}

TEST_F(RelayAdminIpcTest, SavesReplaceTheChosenFileOnlyWhenWholeAndMarked) {
    testing::TemporaryFolder files;
    const AttachmentFixture attachment;
    const std::filesystem::path chosen = files / "report.md";
    {
        auto zuvo = saving_session({"--save-dialog=" + chosen.string()});
        ASSERT_TRUE(zuvo.session);
        ASSERT_TRUE(zuvo.sign_in());
        EXPECT_EQ(save(zuvo, attachment, attachment.reference("text/markdown")), (Json{{"state", "saved"}}));
        EXPECT_EQ(testing::read_file(chosen), attachment.bytes);
        // Other content goes in first, as the next save writes the same bytes as the one before
        // and could not otherwise be told from a save that did nothing.
        testing::write_file(chosen, "what the person had");
        // A save takes any type, and an answer typed only as bytes.
        zuvo.relay->enqueue_for(attachment.target, attachment.reply("application/octet-stream"));
        EXPECT_EQ(zuvo.answer("relay_admin_save_attachment",
                              {{"context", zuvo.context()},
                               {"attachment", attachment.reference("image/svg+xml")}})["ok"],
                  (Json{{"state", "saved"}}));
        EXPECT_EQ(testing::read_file(chosen), attachment.bytes);
        // The saved file carries the full URL it came from in an extended attribute, which is the
        // mark the test's name speaks of.
        EXPECT_EQ(testing::command_output("getfattr --only-values -n user.xdg.origin.url '" +
                                          chosen.string() + "' 2>/dev/null"),
                  zuvo.staff_origin + attachment.target);
        // Only the file itself: no staging file and no stream beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);
        // A failed download shows no dialog and writes nothing.
        zuvo.relay->enqueue_for(attachment.target, ScriptedReply::with_body(200, "short", "text/markdown"));
        // The body has 5 bytes where the reference says 308. A save wraps its failure in "ok" with
        // the state "failed", while a preview gives it under "err".
        EXPECT_EQ(zuvo.answer("relay_admin_save_attachment",
                              {{"context", zuvo.context()},
                               {"attachment", attachment.reference("text/markdown")}})["ok"],
                  (Json{{"failure", answer_failure("rejected", 200, "attachment_size_mismatch",
                                                   "The attachment size changed")},
                        {"state", "failed"}}));
    }
    {
        // With no dialog argument the dialog counts as cancelled. That is a state of its own
        // without a failure, and the file must stay as it was.
        auto zuvo = saving_session({});
        ASSERT_TRUE(zuvo.session);
        ASSERT_TRUE(zuvo.sign_in());
        testing::write_file(chosen, "kept");
        EXPECT_EQ(save(zuvo, attachment, attachment.reference("application/json")),
                  (Json{{"state", "cancelled"}}));
        EXPECT_EQ(testing::read_file(chosen), "kept");
    }
    {
        // The dialog answers with a location that is no path on disk.
        auto zuvo = saving_session({"--save-dialog-location"});
        ASSERT_TRUE(zuvo.session);
        ASSERT_TRUE(zuvo.sign_in());
        EXPECT_EQ(
            save(zuvo, attachment, attachment.reference("text/plain")),
            (Json{{"failure",
                   local_failure("Could not save the attachment: The chosen location is not a file path")},
                  {"state", "failed"}}));
    }
    {
        // The folder does not exist and is not created. A failure on disk has the shape of a local
        // failure, with notSent true and no status, although the download itself had finished.
        auto zuvo = saving_session({"--save-dialog=" + (files / "missing" / "a.txt").string()});
        ASSERT_TRUE(zuvo.session);
        ASSERT_TRUE(zuvo.sign_in());
        EXPECT_EQ(
            save(zuvo, attachment, attachment.reference("text/plain")),
            (Json{{"failure", local_failure("Could not save the attachment: No such file or directory")},
                  {"state", "failed"}}));
    }
}

TEST_F(RelayAdminIpcTest, AWriteThatFailsLeavesTheOldFileAsItWas) {
    testing::TemporaryFolder files;
    const std::filesystem::path small = files / "small";
    std::filesystem::create_directories(small);
    // Mounting needs rights the test may not have. "mounted" is echoed only when mount succeeds,
    // so without it the test is skipped and does not fail.
    if (testing::command_output("mount -t tmpfs -o size=16k tmpfs '" + small.string() +
                                "' 2>&1 && echo mounted")
            .find("mounted") == std::string::npos) {
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    }
    // 5,000 bytes fit into the 16 KiB file system and the 40,000 of the new file do not, so the
    // write fails after the old file is already in place.
    const std::string old_content(5'000, 'o');
    testing::write_file(small / "report.bin", old_content);
    AttachmentFixture attachment;
    // All three members are set by hand, because the initialisers ran on the picture's bytes and
    // do not follow a later change. A stale digest would end the save before it wrote anything.
    attachment.bytes = std::string(40'000, 'n');
    attachment.sha256 = sha256_hex_of(attachment.bytes);
    attachment.target = prefix + "/feedback/" + report_id_lowercase + "/attachments/" + attachment.sha256;
    {
        auto zuvo = saving_session({"--save-dialog=" + (small / "report.bin").string()});
        ASSERT_TRUE(zuvo.session);
        ASSERT_TRUE(zuvo.sign_in());
        EXPECT_EQ(save(zuvo, attachment, attachment.reference("application/zip")),
                  (Json{{"failure", local_failure("Could not save the attachment: No space left on device")},
                        {"state", "failed"}}));
    }
    // The old content survives because the new bytes are not written over it. The count below
    // shows that the part that was written has been removed too.
    EXPECT_EQ(testing::read_file(small / "report.bin"), old_content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), {}), 1);
    // Done after the inner block, when the session that used the folder has ended, and before the
    // temporary folder is removed with the mount point inside it.
    static_cast<void>(testing::command_output("umount '" + small.string() + "'"));
}

}  // namespace
}  // namespace zuvo::app::relay_admin::ipc_test
