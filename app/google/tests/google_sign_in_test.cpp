// The loopback sign-in end to end against the stand-in of Google, which also plays the browser:
// the listener, the callback's answers, the one exchange of a code, the waits and cancels, the
// expiry on the manual clock, and a sealed sign-in with its adoption on the agent's device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <thread>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/context/application_context.hpp"
#include "app/google/google_accounts.hpp"
#include "app/google/google_adopt.hpp"
#include "app/google/google_callback.hpp"
#include "app/google/google_commands.hpp"
#include "app/google/google_sign_in.hpp"
#include "core/crypto/keys.hpp"
#include "core/json/json.hpp"
#include "core/text/byte_view.hpp"
#include "core/text/hex.hpp"
#include "core/url/form_urlencoded.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/app/google_fixture.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/eventually.hpp"
#include "testing/node_judge.hpp"
#include "testing/owner_attestation.hpp"
#include "testing/raw_loopback_client.hpp"

namespace zuvo::app::google {
namespace {

using Json = nlohmann::json;
using zuvo::testing::GoogleStandIn;

constexpr std::string_view agent_name = "Ada & <Co>";

// Expected pages go through the same escaping as the served ones, so these comparisons check the
// message. That the agent's name really arrives escaped is checked apart, by the search for its
// escaped form in the first test.
std::string page_of(std::string_view message) {
    return google_callback_page(message);
}

std::string failure_page(std::string_view text) {
    return page_of("Google was not connected. " + std::string(text) + " You can close this page.");
}

// What a request on the listener got back: the status, whether the page may be kept, the page;
// status 0 when the connection was refused or closed without an answer.
struct Answered {
    int status = 0;
    bool no_store = false;
    std::string page;
};

// Gives the default Answered with status 0 unless the bytes hold a status line and a complete
// header block. "HTTP/1.1 " is nine characters long, so the three status digits start at offset 9.
// An answer to an HTTP/1.0 request must carry the HTTP/1.1 status line too, or it reads as no
// answer.
Answered parse_answer(const std::string& bytes) {
    Answered answered;
    const std::size_t end = bytes.find("\r\n\r\n");
    if (!bytes.starts_with("HTTP/1.1 ") || end == std::string::npos) {
        return answered;
    }
    answered.status = std::stoi(bytes.substr(9, 3));
    // The cut at end drops the line break that closes the last header, so the directive is found
    // when another header follows it.
    answered.no_store = bytes.substr(0, end).find("\r\nCache-Control: no-store\r\n") != std::string::npos;
    answered.page = bytes.substr(end + 4);
    return answered;
}

class GoogleSignInTest : public zuvo::testing::GoogleStandInTest {
protected:
    // Ends a sign-in that a test left waiting, such as the one in the loopback address test, which
    // is neither approved nor cancelled. It goes by agent_key, so it also fits the fixture below
    // that replaces the key.
    void TearDown() override { google_cancel_pending_sign_in(*fixture.host, agent_key); }

    // Starts a sign-in for the agent and answers Google's link.
    std::expected<std::string, std::string> start(
        std::string owner_key = std::string(owner), std::optional<records::GoogleSeal> seal = std::nullopt,
        std::optional<identity::IdentityHost> identity = std::nullopt) {
        // Returns once the link is ready, while the sign-in goes on waiting for its callback on
        // the runtime's executor. Without a seal the token is kept on this device; with a seal and
        // an identity the sign-in ends in a sealed text instead.
        return run(google_start_sign_in(fixture.host, {m_runtime.executor(), blocking()}, agent_key,
                                        owner_key, std::string(agent_name), std::move(seal),
                                        std::move(identity)));
    }

    static std::vector<std::pair<std::string, std::string>> link_pairs(std::string_view link) {
        return url::form_urldecode_pairs(link.substr(link.find('?') + 1));
    }
    static std::uint16_t port_of(std::string_view link) {
        const std::string redirect = link_pairs(link).at(1).second;
        return static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
    }
    // State is the seventh pair of the link, in the order that the link test of the pure pieces
    // pins down.
    static std::string state_of(std::string_view link) { return link_pairs(link).at(6).second; }

    // Writes the request by hand, so that a test can choose the method and the HTTP version freely
    // and can send the same target many times.
    static std::string request(std::uint16_t port, std::string_view target, std::string_view method,
                               std::string_view version) {
        return std::string(method) + " " + std::string(target) + " " + std::string(version) +
               "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    }
    static Answered send(std::uint16_t port, std::string_view target, std::string_view method = "GET",
                         std::string_view version = "HTTP/1.1") {
        return parse_answer(
            zuvo::testing::raw_loopback_exchange(port, request(port, target, method, version)));
    }
    // The browser's return from the consent screen.
    Answered approve(const std::string& link, const GoogleStandIn::Approval& approval = {}) {
        const auto back = google->approve(link, approval);
        EXPECT_TRUE(back) << google->faults().back();
        const std::string address = back.value_or("");
        return send(port_of(link), address.substr(address.find('/', 7)));
    }

    // The outcome, for the one waiter.
    std::optional<SignInOutcome> outcome() {
        // Taking the result removes it from the pending sign-ins, so a test can call this once for
        // each sign-in. A null result means that none is waiting or that another waiter has it.
        const auto result = fixture.host->pending_sign_ins().take_result(agent_key);
        EXPECT_NE(result, nullptr);
        return result == nullptr ? std::nullopt : run(result->wait());
    }

    // Polls instead of trying once, because the listener may close a moment after the last page or
    // outcome has been delivered.
    static bool closed(std::uint16_t port) {
        return zuvo::testing::eventually([port] { return !zuvo::testing::RawLoopbackClient::connect(port); });
    }

    // Routes one command the way the page would and returns the page that records its answers. The
    // cancel is synchronous, while the wait may answer long after this returns, so the page is
    // shared and the caller looks at it later.
    std::shared_ptr<zuvo::testing::RecordingPage> invoke(const std::string& command) {
        // Static storage lets the table outlive the local dispatcher that is built over it.
        static constexpr auto table = std::to_array<dispatch::DispatcherCommand>({
            {"google_connect_cancel", dispatch::Execution::Synchronous, &google_connect_cancel},
            {"google_connect_wait", dispatch::Execution::Asynchronous, nullptr, &google_connect_wait},
        });
        auto commands = dispatcher(table);
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto invoked = zuvo::testing::make_call(command, {{"pubkey", agent_key}}, page);
        EXPECT_TRUE(commands.route_invoke(invoked));
        return page;
    }
    // Turns a single answer into {"ok": value} or {"err": value}. No answer and several answers
    // both read as "no answer", so a command that answered twice fails the comparison as well.
    static Json answer_of(const zuvo::testing::RecordingPage& page) {
        const auto answers = answers_of(page);
        if (answers.size() != 1) {
            return "no answer";
        }
        return Json{
            {answers[0].kind == platform::shell::AnswerKind::Success ? "ok" : "err", answers[0].value}};
    }

    // The key under which start, outcome, invoke and TearDown find the same pending sign-in. A
    // derived fixture that needs another agent must set it before the first start.
    std::string agent_key = std::string(agent);
};

TEST_F(GoogleSignInTest, AKeptSignInStoresTheTokenAndTheRecordAndClosesItsListener) {
    const auto link = start();
    ASSERT_TRUE(link) << link.error();
    const auto answered = approve(*link);
    EXPECT_EQ(answered.status, 200);
    EXPECT_TRUE(answered.no_store);
    EXPECT_EQ(answered.page,
              page_of("ada@example.com is now connected to Ada & <Co>. You can close this page."));
    EXPECT_NE(answered.page.find("Ada &amp; &lt;Co&gt;"), std::string::npos);

    // The page was answered before anyone waited, so this also shows that a finished outcome is
    // held until its waiter comes.
    const auto ended = outcome();
    ASSERT_TRUE(ended && *ended) << (ended ? ended->error() : "no outcome");
    EXPECT_EQ((*ended)->email, "ada@example.com");
    EXPECT_EQ((*ended)->owner, owner);
    EXPECT_FALSE((*ended)->sealed);
    // The refresh token goes to the keyring, the account to its record and the access token to the
    // cache. All three are checked because later calls for the agent read them from these separate
    // places.
    const auto stored = KeyringGoogleTokenStore(fixture.store()).load_refresh_token(agent);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((**stored).view(), "1//refresh-4/code-1");
    EXPECT_EQ(google_load_account(*fixture.host, agent).value(), **ended);
    EXPECT_EQ(fixture.host->access_tokens().look_up(agent).value().view(), "access-1");
    EXPECT_TRUE(closed(port_of(*link)));
    EXPECT_TRUE(google->faults().empty()) << google->faults().front();
}

// A request with a wrong path, method or state is answered but neither uses up the sign-in nor
// closes its listener. Otherwise a browser asking for its icon would end the wait.
TEST_F(GoogleSignInTest, StrayRequestsLeaveTheSignInWaitingAndAnErrorEndsIt) {
    const auto link = start();
    ASSERT_TRUE(link) << link.error();
    const std::uint16_t port = port_of(*link);
    const std::string state = state_of(*link);
    const struct {
        std::string method;
        std::string target;
        int status;
        std::string message;
        std::string version = "HTTP/1.1";
    } strays[] = {
        {"GET", "/favicon.ico", 404, std::string(not_found_message)},
        {"POST", "/?state=" + state + "&code=c", 404, std::string(not_found_message)},
        {"GET", "/", 400, std::string(not_this_sign_in_message)},
        {"GET", "/?state=wrong&code=c", 400, std::string(not_this_sign_in_message)},
        {"GET", "/?state=wrong&code=c", 400, std::string(not_this_sign_in_message), "HTTP/1.0"},
    };
    for (const auto& stray : strays) {
        const auto answered = send(port, stray.target, stray.method, stray.version);
        EXPECT_EQ(answered.status, stray.status) << stray.target;
        EXPECT_EQ(answered.page, page_of(stray.message)) << stray.target;
    }
    // This gets through on the same port after five stray requests. It carries a code beside the
    // error, and the error decides.
    const auto refused = send(port, "/?error=access_denied&code=x&state=" + state);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(
        refused.page,
        page_of("Google was not connected. The sign-in was declined at Google. You can close this page."));
    // The waiter gets the bare reason, while the page wraps it in a sentence for the person at the
    // browser.
    EXPECT_EQ(outcome(), std::optional<SignInOutcome>(std::unexpected(std::string(declined_text))));
    EXPECT_TRUE(closed(port));
}

TEST_F(GoogleSignInTest, EachFaultOfTheGrantOrTheAccountIsTheOutcomeAndThePage) {
    // Leaves out the calendar scope, as when a person unticks one box on the consent screen.
    GoogleStandIn::Approval narrow;
    narrow.scope =
        "openid https://www.googleapis.com/auth/gmail.modify https://www.googleapis.com/auth/drive";
    // An approval without lasting access is refused, since the agent could not go on working once
    // the short-lived access token had run out.
    GoogleStandIn::Approval passing;
    passing.lasting = false;
    GoogleStandIn::Approval nameless;
    nameless.email = "";
    GoogleStandIn::Approval escaped;
    escaped.email = "a<b>&c@example.com";
    const std::pair<GoogleStandIn::Approval, std::string> cases[] = {
        {narrow, std::string(scopes_missing_text)},
        {passing, std::string(no_lasting_access_text)},
        {nameless, "Google did not say which account signed in."},
    };
    // Each case starts afresh, because a failed sign-in is over and its link cannot be used again.
    // The outcome is taken within the loop for the same reason.
    for (const auto& [approval, text] : cases) {
        const auto link = start();
        ASSERT_TRUE(link) << link.error();
        const auto answered = approve(*link, approval);
        EXPECT_EQ(answered.status, 400) << text;
        EXPECT_EQ(answered.page, failure_page(text));
        EXPECT_EQ(outcome(), std::optional<SignInOutcome>(std::unexpected(text)));
    }
    // Markup in an address is no fault: the sign-in succeeds, and the page shows the address
    // escaped.
    const auto link = start();
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(approve(*link, escaped).page,
              page_of("a<b>&c@example.com is now connected to Ada & <Co>. You can close this page."));
    EXPECT_TRUE(google->faults().empty()) << google->faults().front();
}

TEST_F(GoogleSignInTest, OfTwentyCallbacksAtOnceExactlyOneReachesTheTokenEndpoint) {
    const auto link = start();
    ASSERT_TRUE(link) << link.error();
    const std::string back = google->approve(*link).value_or("");
    const std::uint16_t port = port_of(*link);
    const std::string target = back.substr(back.find('/', 7));
    const Json grant = {{"access_token", "held-access"},
                        {"expires_in", 3600},
                        {"refresh_token", "1//held"},
                        {"scope",
                         "https://www.googleapis.com/auth/gmail.modify https://www.googleapis.com/auth/drive "
                         "https://www.googleapis.com/auth/calendar"}};
    google->relay().enqueue_for("/token", zuvo::testing::ScriptedReply::hold_midway(json::dump(grant), 0));
    google->add_access_token("held-access", "ada@example.com");

    // The vector has its full size before the threads start, so their references stay valid. Each
    // thread writes its own slot, and the slots are read after the joins.
    std::vector<Answered> answers(20);
    std::atomic<int> answered{0};
    std::vector<std::thread> browsers;
    for (auto& slot : answers) {
        browsers.emplace_back([&slot, &answered, port, target] {
            slot = send(port, target);
            ++answered;
        });
    }
    // Nineteen must finish while the token reply is still held, which shows that the losers do not
    // wait for the exchange. The twentieth carries the code and cannot finish yet.
    EXPECT_TRUE(zuvo::testing::eventually([&] { return answered.load() == 19; }, std::chrono::seconds(20)));
    // The release has to come before the joins: the winner's thread is blocked on its page until
    // the token reply arrives.
    google->relay().release_held_replies();
    for (auto& browser : browsers) {
        browser.join();
    }
    // A loser is told that the link was used, or gets status 0 when its connection was refused or
    // closed without an answer. Both are accepted, since the timing decides which one it is.
    int connected = 0;
    for (const auto& one : answers) {
        if (one.status == 200) {
            ++connected;
        } else if (one.status != 0) {
            EXPECT_EQ(one.status, 410);
            EXPECT_EQ(one.page, page_of(link_used_message));
        }
    }
    EXPECT_EQ(connected, 1);
    // The pages alone would not show a second exchange that failed quietly, so the calls to the
    // token endpoint are counted as well.
    const auto requests = google->relay().requests();
    EXPECT_EQ(std::ranges::count(requests, std::string("/token"), &zuvo::testing::RecordedRequest::target),
              1);
    const auto ended = outcome();
    ASSERT_TRUE(ended && *ended);
}

TEST_F(GoogleSignInTest, OneWaiterTakesTheResultAndACancelOrAReplacementEndsIt) {
    const auto first = start();
    ASSERT_TRUE(first) << first.error();
    // Whichever of two waits comes second is answered at once.
    auto waiting = invoke("google_connect_wait");
    auto second = invoke("google_connect_wait");
    // The two waits run asynchronously and either may take the result first, so the test waits for
    // one answer in total and then swaps the names if needed. From there on "waiting" is the one
    // that holds the result.
    ASSERT_TRUE(
        zuvo::testing::eventually([&] { return waiting->answers().size() + second->answers().size() == 1; }));
    if (second->answers().empty()) {
        std::swap(waiting, second);
    }
    EXPECT_EQ(answer_of(*second), Json({{"err", "No Google sign-in is waiting for this agent."}}));
    // A cancel answers with null whether or not a sign-in is pending; the second cancel below
    // finds none and succeeds just the same.
    EXPECT_EQ(answer_of(*invoke("google_connect_cancel")), Json({{"ok", nullptr}}));
    EXPECT_EQ(answer_of(*waiting), Json({{"err", "The sign-in was cancelled."}}));
    EXPECT_TRUE(closed(port_of(*first)));
    EXPECT_EQ(answer_of(*invoke("google_connect_cancel")), Json({{"ok", nullptr}}));

    const auto older = start();
    ASSERT_TRUE(older) << older.error();
    const auto replaced = invoke("google_connect_wait");
    // A new start for the same agent replaces the older sign-in, whose waiter gets the cancelled
    // text and whose listener closes. One agent thus has at most one link that works.
    const auto newer = start();
    ASSERT_TRUE(newer) << newer.error();
    EXPECT_EQ(answer_of(*replaced), Json({{"err", "The sign-in was cancelled."}}));
    EXPECT_TRUE(closed(port_of(*older)));
    // This wait comes after the replacement, so it is bound to the newer sign-in and receives its
    // account. With that the result is taken, and the wait after it finds nothing.
    const auto current = invoke("google_connect_wait");
    EXPECT_EQ(approve(*newer).status, 200);
    EXPECT_EQ(answer_of(*current)["ok"]["email"], "ada@example.com");
    EXPECT_EQ(answer_of(*invoke("google_connect_wait")),
              Json({{"err", "No Google sign-in is waiting for this agent."}}));
}

TEST_F(GoogleSignInTest, TheLinkExpiresAfterTenMinutesOnTheClockAndShowsNoPage) {
    const auto link = start();
    ASSERT_TRUE(link) << link.error();
    const auto waiting = invoke("google_connect_wait");
    // The clock may be moved once the sign-in has set its deadline on it. Moved earlier, the ten
    // minutes could be counted from the later time and the link would not expire where the test
    // expects it.
    ASSERT_TRUE(zuvo::testing::eventually([&] { return fixture.clock->next_wait().has_value(); }));
    // At 599 seconds the port still accepts a connection; one second more makes 600 and the link
    // is over. The waiter is told so, and the port closes.
    fixture.clock->advance(std::chrono::seconds(599));
    EXPECT_TRUE(zuvo::testing::RawLoopbackClient::connect(port_of(*link)).has_value());
    fixture.clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(answer_of(*waiting), Json({{"err", "The sign-in link expired. Start again."}}));
    EXPECT_TRUE(closed(port_of(*link)));
}

TEST_F(GoogleSignInTest, TheListenerAnswersOnlyOnTheLoopbackAddressItWasGiven) {
    const auto link = start();
    ASSERT_TRUE(link) << link.error();
    EXPECT_TRUE(link->starts_with("https://accounts.google.com/o/oauth2/v2/auth?"));
    EXPECT_EQ(link_pairs(*link).at(1).second, "http://127.0.0.1:" + std::to_string(port_of(*link)));
    std::ifstream table("/proc/net/tcp");
    const std::string text((std::istreambuf_iterator<char>(table)), {});
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port_of(*link));
    EXPECT_NE(text.find(local), std::string::npos);
    EXPECT_FALSE(zuvo::testing::RawLoopbackClient::connect(port_of(*link), "127.0.0.2"));
    EXPECT_TRUE(zuvo::testing::RawLoopbackClient::connect(port_of(*link), "127.0.0.1"));
}

// A sign-in for an agent that runs elsewhere, sealed by the person signed in here (its owner),
// and taken over on a device that hosts the agent.
class GoogleSealedSignInTest : public GoogleSignInTest {
protected:
    // Sets up both sides in one process: the owner's identity, which seals, and the agent's device
    // with its membership record and its secret key. The agent key is derived first because the
    // attestation, the record and the credential name are all built from it.
    void SetUp() override {
        GoogleSignInTest::SetUp();
        agent_key = *crypto::public_key_hex(agent_secret.bytes());
        identity.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(0x30));
        // The host is built anew so that it starts from the identity text that was just saved.
        identity.rebuild_host();
        membership.pubkey = agent_key;
        membership.relay = community;
        membership.owner = owner_key;
        // The attestation is signed with the same 32 bytes of 0x30 from which owner_key is
        // derived, so the record's owner and its proof agree.
        membership.auth = json::dump(
            Json(zuvo::testing::owner_attestation_parts(SecretBytes(std::string(32, '\x30')), agent_key)));
        membership.type = "assistant";
        membership.name = "Ada";
        std::filesystem::create_directories(storage_file.parent_path());
        ASSERT_TRUE(agent_controller::records::write_app_agents(storage_file, {membership}, false));
        // The agent's secret is filed under a name made from its key and its community. Both must
        // match the membership record, or the device has the record but cannot open what was
        // sealed to the agent.
        credentials->seed(
            agent_controller::secret::agent_credential_services(context::application_identifier).current,
            "agent:" + agent_controller::config::membership_credential_id(agent_key, community),
            text::hex_encode(agent_secret.bytes()));
        agents = std::make_shared<app_agents::AppAgentHost>(
            storage_file,
            app_agents::AgentControllerInput{.agents_file = folder.path() / "controller" / "agents.json",
                                             .legacy_library_folder = folder.path() / "roaming"},
            std::make_shared<agent_controller::secret::AgentSecretStore>(credentials,
                                                                         context::application_identifier),
            std::make_shared<app_agents::AgentHostingRecord>(std::unexpected(std::string("not used")),
                                                             false));
    }

    // An empty argument stands for the fixture's good value, so a refusal row names just what it
    // changes. The default relay is the https form of the community, while the record holds the
    // wss form, so a successful adoption also shows that the two are matched as one place.
    std::expected<records::GoogleAccount, std::string> adopt(std::string sealed, std::string relay = "",
                                                             std::string owner_text = "",
                                                             records::GoogleSeal for_request = {},
                                                             std::string pubkey = "") {
        Adoption adoption{.pubkey = pubkey.empty() ? agent_key : pubkey,
                          .relay = relay.empty() ? "https://zuvo.example" : relay,
                          .owner = owner_text.empty() ? owner_key : owner_text,
                          .seal = for_request.zuvo.empty() ? seal : for_request,
                          .sealed = std::move(sealed)};
        return run(google_adopt_sealed(fixture.host, agents, blocking(), std::move(adoption)));
    }

    const SecretBytes agent_secret{std::string(32, '\x21')};
    zuvo::testing::IdentityFixture identity;
    // Derived from the same seed as the saved identity: the person signed in here is the agent's
    // owner.
    std::string owner_key = zuvo::testing::IdentityFixture::public_key_of(0x30);
    records::GoogleSeal seal{.zuvo = "wss://zuvo.example", .id = "request-7"};
    std::string community = "wss://zuvo.example";
    zuvo::testing::TemporaryFolder folder;
    // Built from folder, so folder has to stay declared above it; members are initialized in the
    // order of their declaration.
    std::filesystem::path storage_file = folder.path() / "agents" / "identities.json";
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    agent_controller::records::AppAgent membership;
    std::shared_ptr<app_agents::AppAgentHost> agents;
};

TEST_F(GoogleSealedSignInTest, TheOwnerSealsItNothingIsKeptAndTheAgentsDeviceAdoptsIt) {
    const auto link = start(owner_key, seal, *identity.host);
    ASSERT_TRUE(link) << link.error();
    const auto answered = approve(*link);
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.page,
              page_of("ada@example.com is signed in. Zuvo is sending it to the computer that runs "
                      "Ada & <Co>. You can close this page."));
    const auto ended = outcome();
    ASSERT_TRUE(ended && *ended) << (ended ? ended->error() : "no outcome");
    // The sealed text is the sealer's public key, a colon and the payload. Beyond that the device
    // of the owner keeps nothing: the next checks find no token, no record and no cached access
    // token.
    const std::string sealed = (*ended)->sealed.value_or("");
    EXPECT_TRUE(sealed.starts_with(owner_key + ":"));
    EXPECT_EQ(KeyringGoogleTokenStore(fixture.store()).load_refresh_token(agent_key).value(), std::nullopt);
    EXPECT_EQ(google_load_account(*fixture.host, agent_key).value(), std::nullopt);
    EXPECT_FALSE(fixture.host->access_tokens().look_up(agent_key));

    // The judge's answer is compared as text, so the names and their order must be exactly these.
    // The credential names the agent, the owner, the place and the request, which ties it to one
    // purpose.
    const std::string credential =
        R"({"agent":")" + agent_key + R"(","owner":")" + owner_key +
        R"(","zuvo":"wss://zuvo.example","id":"request-7","refresh":"1//refresh-4/code-1"})";
    // A separate implementation in Node opens the text sealed here with the agent's secret, then
    // seals the same credential with a different person's key. The second answer therefore has the
    // right content but the wrong sealer.
    const auto judged = zuvo::testing::run_node_judge(
        "google_seal.mjs", {"open " + text::hex_encode(agent_secret.bytes()) + " " + sealed,
                            "seal " + std::string(64, '4') + " " + agent_key + " " +
                                text::hex_encode(text::bytes_of(credential))});
    ASSERT_EQ(judged.size(), 2u);
    EXPECT_EQ(judged[0], "ok " + credential);

    // From now on a refresh answers with another refresh token. The stored one is compared at the
    // end and must still be the token that was sealed.
    google->set_refresh_answer_token("1//from-the-refresh");
    // The longest payload allowed is 16,384 characters. With an unknown relay the longer text is
    // unreadable, while the longest gets as far as the missing agent, so the length is judged
    // before the agent is looked up. With the right relay the longest fails as unreadable too,
    // when it is opened.
    const std::string too_long = owner_key + ":" + std::string(16'385, 'A');
    const std::string longest = owner_key + ":" + std::string(16'384, 'A');
    const std::string upper = [&] {
        std::string text = owner_key;
        std::ranges::transform(text, text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }();
    // Empty fields fall back to the good values in adopt. The rows cover a foreign sealer, the two
    // lengths, another request id, an agent that is not on this device and an owner key in
    // capitals.
    const struct {
        std::string sealed;
        std::string relay;
        std::string owner;
        records::GoogleSeal seal;
        std::string pubkey;
        std::string text;
    } refusals[] = {
        {judged[1].substr(3), "", "", {}, "", std::string(sealed_not_for_request_text)},
        {too_long, "https://other.example", "", {}, "", std::string(sealed_unreadable_text)},
        {longest, "https://other.example", "", {}, "", "No such agent on this device"},
        {longest, "", "", {}, "", std::string(sealed_unreadable_text)},
        {sealed, "", "", {"wss://zuvo.example", "request-8"}, "", std::string(sealed_not_for_request_text)},
        {sealed,
         "",
         "",
         {},
         zuvo::testing::IdentityFixture::public_key_of(0x22),
         "No such agent on this device"},
        {sealed, "", upper, {}, "", "Invalid account key"},
    };
    for (const auto& refusal : refusals) {
        const auto adopted =
            adopt(refusal.sealed, refusal.relay, refusal.owner, refusal.seal, refusal.pubkey);
        ASSERT_FALSE(adopted) << refusal.text;
        EXPECT_EQ(adopted.error(), refusal.text) << refusal.sealed.substr(0, 80);
    }
    // None of the refusals may leave a token behind, not even those that come after the text was
    // opened.
    EXPECT_EQ(KeyringGoogleTokenStore(fixture.store()).load_refresh_token(agent_key).value(), std::nullopt);

    // The same text is still good after all the refusals, so a failed try does not use it up.
    const auto adopted = adopt(sealed);
    ASSERT_TRUE(adopted) << adopted.error();
    EXPECT_EQ(adopted->email, "ada@example.com");
    EXPECT_EQ(adopted->owner, owner_key);
    EXPECT_FALSE(adopted->sealed);
    EXPECT_EQ(KeyringGoogleTokenStore(fixture.store()).load_refresh_token(agent_key).value().value().view(),
              "1//refresh-4/code-1");
    EXPECT_EQ(google_load_account(*fixture.host, agent_key).value(), *adopted);
    // The credential carries no access token and the cache was empty before, so adoption must have
    // fetched one from Google with the refresh token.
    EXPECT_TRUE(fixture.host->access_tokens().look_up(agent_key));
    EXPECT_TRUE(google->faults().empty()) << google->faults().front();
}

TEST_F(GoogleSealedSignInTest, OnlyTheSignedInPersonMayStartASealedSignInForThemselves) {
    // A start that succeeds by mistake gives "<started>", so the comparison fails with a readable
    // text instead of asking a value for its error.
    const auto failure = [](const std::expected<std::string, std::string>& started) {
        return started ? std::string("<started>") : started.error();
    };
    // The first key is well formed but belongs to someone other than the person signed in. In the
    // second case the key is right and nobody is signed in, which has its own text because signing
    // in would cure it.
    EXPECT_EQ(failure(start(std::string(owner), seal, *identity.host)), "Invalid account key");
    zuvo::testing::IdentityFixture nobody;
    EXPECT_EQ(failure(start(owner_key, seal, *nobody.host)), "Sign in first");
    EXPECT_EQ(failure(start("not a key", seal, *identity.host)), "Invalid account key");
}

}  // namespace
}  // namespace zuvo::app::google
