/*
 * Drives the hosted agents' commands through running programs that take JSON requests and give
 * JSON answers, from creating and joining to removal, hosting claims, shared state and porting.
 * `AppAgentsOverIpc` gives each test a private home, a signed-in person's key in the keyring and
 * helpers that make answers comparable; `PortingOverIpc` adds the stores of an older installation.
 * Outcomes are read from the answers, the files under `agents` and the keyring. Keyring entries
 * are not in the temporary folder, so a test must note its memberships in `made` for `TearDown` to
 * clear them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "agent-controller/config/zuvo_origin.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/held_lock.hpp"
#include "testing/ipc_session.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::app_agents {
namespace {

using Json = nlohmann::json;
using zuvo::testing::HeldLock;
using zuvo::testing::IpcSession;

const std::string one = "wss://one.zuvo.test";
const std::string two = "wss://two.zuvo.test";
const std::string agents_service = "com.zuvo.app.desktop.agents";
// The two identifiers are also folder names under `config`, where the fixture links the second to
// the first.
const std::string plain_identifier = "com.zuvo.app.desktop";
const std::string packaged_identifier = "com.zuvo.app.desktop.no-legacy";

// Tests compare whole answers against this, so an unexpected extra member fails them too.
Json ok(Json value) {
    return Json{{"ok", std::move(value)}};
}
Json err(const std::string& text) {
    return Json{{"err", text}};
}

// The hosted agents' commands through the real program and its test host, signed in as the
// fixture's first key over the test session's keyring, with a home of their own.
class AppAgentsOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    void SetUp() override {
        IdentityEntryTest::SetUp();
        // A skip inside the base class returns only from the base `SetUp`, so it has to be checked
        // here before the keyring is touched.
        if (IsSkipped()) {
            return;
        }
        // The person's key must be in the keyring before a session creates an agent, because an
        // owner who isn't the signed-in identity is refused.
        ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                     zuvo::testing::IdentityFixture::nsec_of(1)));
        // The packaged build's folders are the plain build's, so both host from one storage.
        std::filesystem::create_directories(config / plain_identifier);
        // The link target is relative and resolves against the folder holding the link, so it
        // leads to the plain build's folder inside the same `config`.
        std::filesystem::create_directory_symlink(plain_identifier, config / packaged_identifier);
    }
    // Clears the agents' keyring entries before the base class tears down its part. Results are
    // ignored because many entries are already gone, deleted by the test itself or never made.
    void TearDown() override {
        for (const auto& [pubkey, relay] : made) {
            (void)std::system(("secret-tool clear service '" + agents_service + "' user '" +
                               account_of(pubkey, relay) + "'")
                                  .c_str());
        }
        IdentityEntryTest::TearDown();
    }

    // The account name is derived from the key and the relay together, so one agent has a separate
    // keyring entry for each zuvo it is in.
    static std::string account_of(const std::string& pubkey, const std::string& relay) {
        return "agent:" + agent_controller::config::membership_credential_id(pubkey, relay);
    }
    // The pair is noted before the lookup, even when the test expects nothing there. Duplicates
    // only cause a second, harmless clear.
    std::string credential(const std::string& pubkey, const std::string& relay) {
        made.emplace_back(pubkey, relay);
        return zuvo::testing::secret_tool_lookup(agents_service, account_of(pubkey, relay));
    }

    // `zuvo --ipc-stdio`, or the test host as the build with that identifier; standard error
    // goes to `errors`.
    std::unique_ptr<IpcSession> start(std::optional<std::string> identifier = std::nullopt) {
        // `extra_environment` is applied after the private defaults and wins over them, so a test
        // has to fill it before calling `start`.
        auto environment = zuvo::testing::private_zuvo_environment(folder.path());
        for (const auto& [name, value] : extra_environment) {
            environment[name] = value;
        }
        // The opening quote is missing on purpose: the command below supplies it, giving `exec
        // '/path/program' --ipc-stdio 2>>'/path/errors'`.
        std::string program = zuvo::testing::zuvo_program().string() + "' --ipc-stdio";
        if (identifier) {
            environment["ZUVO_TEST_RUNNING_IDENTIFIER"] = *identifier;
            program = zuvo::testing::ipc_test_host_program().string() + "' 10000";
        }
        // `exec` replaces the shell, so the process the session talks to and waits for is the
        // program itself. Standard error is appended, which lets two sessions of one test share
        // the file without truncating each other's text.
        return std::make_unique<IpcSession>(
            "/bin/sh", std::vector<std::string>{"-c", "exec '" + program + " 2>>'" + errors.string() + "'"},
            environment);
    }

    // Sends one command under a fresh callback number and removes that number from the answer, so
    // answers to different calls can be compared directly.
    Json call(IpcSession& session, const std::string& command, Json payload = Json::object()) {
        const auto answer = session.call(++callback, command, std::move(payload));
        if (!answer) {
            // A bare string is neither an `ok` nor an `err` object, so the comparison fails and
            // prints which command went unanswered.
            return Json("no answer to " + command);
        }
        Json without = *answer;
        without.erase("callback");
        return without;
    }

    // Reads what has been written so far. A test that wants everything closes the input and waits
    // for the program to exit first.
    std::string standard_error() const {
        std::ifstream stream(errors);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // A new agent in `one`, owned by the signed-in person.
    std::string create_agent(IpcSession& session, const std::string& name = "Ada") {
        const Json created = call(session, "app_agent_create",
                                  {{"destination", "https://ONE.zuvo.test"},
                                   {"owner", owner},
                                   {"agentType", "assistant"},
                                   {"name", "  " + name + " "}});
        if (!created.contains("ok")) {
            // A fatal assertion can't be used in a function that returns a value, so the failure
            // is recorded and an empty key tells the caller to stop.
            ADD_FAILURE() << created.dump();
            return "";
        }
        std::string pubkey = created["ok"]["pubkey"].get<std::string>();
        // Both relays are noted because many tests go on to join `two`; clearing an entry that was
        // never made does no harm.
        made.emplace_back(pubkey, one);
        made.emplace_back(pubkey, two);
        return pubkey;
    }

    // Returns the raw text, so comparing before and after shows even a rewrite with the same
    // meaning but other formatting. A missing file reads as empty.
    std::string memberships() const {
        std::ifstream stream(agents / "memberships.json");
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Must stay ahead of the paths below, which are built from it: members are initialised in
    // declaration order.
    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path config = folder / "home" / ".config";
    std::filesystem::path agents = config / plain_identifier / "agents";
    std::filesystem::path errors = folder / "errors";
    std::string owner = zuvo::testing::IdentityFixture::public_key_of(1);
    // Pairs of agent key and relay whose keyring entries `TearDown` clears.
    std::vector<std::pair<std::string, std::string>> made;
    std::map<std::string, std::string> extra_environment;
    // Shared by the sessions of a test and raised before use, so the first command carries 1. The
    // key order test relies on that.
    std::uint64_t callback = 0;
};

// The real catalog and the test host's trust in the loopback relay reach the agent's own client.
TEST_F(AppAgentsOverIpc, AnAgentSpeaksToItsCommunityUnderItsOwnKey) {
    auto started = zuvo::testing::TestRelay::start();
    ASSERT_TRUE(started) << started.error();
    const auto relay = std::move(*started);
    // Accepts what it is sent and echoes the event's id. Parsing with exceptions off turns a body
    // that isn't JSON into a discarded value, which then gets an empty id instead of throwing in
    // the relay.
    relay->set_responder([](const zuvo::testing::RecordedRequest& request) {
        const Json event = Json::parse(request.body, nullptr, false);
        const Json answer = {{"accepted", true},
                             {"event_id", event.is_object() ? event.value("id", "") : ""}};
        return zuvo::testing::ScriptedReply::with_body(200, answer.dump());
    });
    // Has to be set before `start`, which copies it into the program's environment; the relay's
    // certificate comes from its own authority.
    extra_environment["ZUVO_TEST_RELAY_AUTHORITY"] = relay->certificate_authority_pem();
    const auto session = start(plain_identifier);
    const std::string community = "wss://127.0.0.1:" + std::to_string(relay->port());
    const Json created =
        call(*session, "app_agent_create",
             {{"destination", community}, {"owner", owner}, {"agentType", "assistant"}, {"name", "Ada"}});
    ASSERT_TRUE(created.contains("ok")) << created.dump();
    const std::string agent = created["ok"]["pubkey"];
    // `create_agent` isn't used here, since the community depends on the relay's port, so the
    // membership has to be noted by hand.
    made.emplace_back(agent, community);

    const Json published =
        call(*session, "app_agent_publish",
             {{"pubkey", agent}, {"relay", community}, {"event", {{"kind", 9}, {"content", "hi"}}}});
    ASSERT_TRUE(published.contains("ok")) << published.dump();
    EXPECT_EQ(published["ok"]["pubkey"], agent);
    EXPECT_EQ(call(*session, "app_agent_publish_profile", {{"pubkey", agent}, {"relay", community}}),
              ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_publish_profile", {{"pubkey", agent}, {"relay", community}}),
              ok(nullptr));
    const auto requests = relay->requests();
    // Three publications were asked for, one message and the profile twice, yet two requests
    // arrive.
    ASSERT_EQ(requests.size(), 2u);
    // The second profile publication found the first one recorded and sent nothing.
    for (const auto& request : requests) {
        EXPECT_EQ(request.target, "/events");
        // A missing header is read as "null", which parses to a JSON null and fails the array
        // check below with a readable message.
        const Json attestation = Json::parse(request.header("x-auth-tag").value_or("null"));
        ASSERT_TRUE(attestation.is_array() && attestation.size() == 4u) << attestation.dump();
        EXPECT_EQ(attestation[0], "auth");
        // The tag names the owner while the published event names the agent, so the agent speaks
        // under its own key with the owner's attestation beside it.
        EXPECT_EQ(attestation[1], owner);
    }
}

TEST_F(AppAgentsOverIpc, AnAgentIsCreatedJoinedEditedAndRemoved) {
    const auto session = start();
    // Started without an identifier, so this goes through the program itself and not the test
    // host.
    EXPECT_EQ(call(*session, "app_agent_list"), ok(Json::array()));
    const std::string agent = create_agent(*session);
    ASSERT_EQ(agent.size(), 64u);
    const Json first = {{"pubkey", agent},     {"relay", one},  {"owner", owner},
                        {"type", "assistant"}, {"name", "Ada"}, {"deleted", false}};
    EXPECT_EQ(call(*session, "app_agent_list"), ok(Json::array({first})));
    EXPECT_EQ(credential(agent, one).size(), 64u);

    const Json joined = call(*session, "app_agent_join",
                             {{"pubkey", agent}, {"from", one}, {"destination", "https://two.zuvo.test"}});
    // A joined membership is the first one with another relay, plus a `home` naming the zuvo it
    // was joined from.
    Json second = first;
    second["relay"] = two;
    second["home"] = one;
    EXPECT_EQ(joined, ok(second));
    // Joining saves the same key again under the second membership's account, so either entry can
    // later go without the other.
    EXPECT_EQ(credential(agent, two), credential(agent, one));
    EXPECT_EQ(call(*session, "app_agent_join", {{"pubkey", agent}, {"from", one}, {"destination", two}}),
              err("Ada is already in that zuvo"));

    // Type and name are set without a relay and change both memberships; the picture names a relay
    // and changes only that one.
    EXPECT_EQ(call(*session, "app_agent_set_type", {{"pubkey", agent}, {"agentType", "scribe"}}),
              ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_set_picture",
                   {{"pubkey", agent}, {"relay", two}, {"picture", "https://img.example/a.png"}}),
              ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_rename", {{"pubkey", agent}, {"name", " Bea "}}), ok(nullptr));
    Json edited_first = first;
    edited_first["type"] = "scribe";
    edited_first["name"] = "Bea";
    Json edited_second = edited_first;
    edited_second["relay"] = two;
    edited_second["home"] = one;
    edited_second["picture"] = "https://img.example/a.png";
    EXPECT_EQ(call(*session, "app_agent_list"), ok(Json::array({edited_first, edited_second})));

    // Leaving one zuvo: marked, held, deleted (the agent stays), forgotten.
    EXPECT_EQ(call(*session, "app_agent_delete", {{"pubkey", agent}, {"relay", two}}),
              err("Its removal from that zuvo isn't held by this app"));
    // With `two` marked as leaving, `one` is the last membership left, so the next request to
    // leave it is refused.
    EXPECT_EQ(call(*session, "app_agent_begin_leave", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_begin_leave", {{"pubkey", agent}, {"relay", one}}),
              err("Its last zuvo goes only when it is deleted"));
    EXPECT_EQ(call(*session, "app_agent_hold_removal", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    // Saved between the hold and the delete, so the test can see which deletion takes the account
    // record with it.
    EXPECT_EQ(call(*session, "app_agent_state_set", {{"key", "zuvo.google." + agent}, {"value", "{}"}}),
              ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_delete", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    // Only the entry for `two` is gone; the agent still needs its key for `one`.
    EXPECT_EQ(credential(agent, two), "");
    EXPECT_EQ(credential(agent, one).size(), 64u);
    // A deleted membership stays listed with both marks set until it is forgotten, so the list
    // still has two entries here.
    Json gone_second = edited_second;
    gone_second["deleted"] = true;
    gone_second["deleting"] = true;
    EXPECT_EQ(call(*session, "app_agent_list"), ok(Json::array({edited_first, gone_second})));
    EXPECT_EQ(call(*session, "app_agent_release_removal", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_forget", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_list"), ok(Json::array({edited_first})));
    // Its Google account stays while it has a membership here.
    EXPECT_EQ(call(*session, "app_agent_state_load"), ok({{"zuvo.google." + agent, "{}"}}));

    // Deleting the whole agent forgets its Google account.
    EXPECT_EQ(call(*session, "app_agent_begin_delete", {{"pubkey", agent}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_hold_removal", {{"pubkey", agent}, {"relay", one}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_delete", {{"pubkey", agent}, {"relay", one}}), ok(nullptr));
    EXPECT_EQ(credential(agent, one), "");
    EXPECT_EQ(call(*session, "app_agent_state_load"), ok(Json::object()));
    EXPECT_EQ(call(*session, "app_agent_forget", {{"pubkey", agent}, {"relay", one}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_list"), ok(Json::array()));
    EXPECT_EQ(call(*session, "relay_agent_library"),
              ok({{"definitions", Json::array()}, {"identities", Json::array()}}));
    // Closing the input ends the program. Waiting for the exit makes sure its last words are in
    // the errors file before the check that it stayed silent.
    session->close_input();
    ASSERT_TRUE(session->wait_for_exit(std::chrono::seconds(15)));
    EXPECT_EQ(standard_error(), "");
}

// The views reach the page as their writer wrote them: pubkey, relay, owner, type,
// name, deleted, then only what is set.
TEST_F(AppAgentsOverIpc, AgentViewsKeepTheirWrittenKeyOrder) {
    const auto session = start();
    // Works on the raw answer line: parsing it into `Json` would sort the keys and hide the order
    // this test is about. The number sent is raised first and then used to pick the answer.
    const auto send = [&](const std::string& command, const Json& payload) {
        session->send({{"cmd", command}, {"callback", ++callback}, {"payload", payload}});
        return session->answer_line(callback).value_or("no answer to " + command);
    };
    const std::string created = send(
        "app_agent_create",
        {{"destination", one}, {"owner", owner}, {"agentType", "assistant"}, {"name", "Ada \"Lovelace\""}});
    const Json value = Json::parse(created, nullptr, false);
    ASSERT_TRUE(value.contains("ok")) << created;
    const std::string agent = value["ok"].value("pubkey", "");
    made.emplace_back(agent, one);
    made.emplace_back(agent, two);
    // Left without its closing brace so it can be used in both answers below. The raw string also
    // keeps the backslashes before the quotes in the name, just as they appear on the wire.
    const std::string view = R"({"pubkey":")" + agent + R"(","relay":"wss://one.zuvo.test","owner":")" +
                             owner + R"(","type":"assistant","name":"Ada \"Lovelace\"","deleted":false)";
    EXPECT_EQ(created, R"({"callback":1,"ok":)" + view + "}}");
    EXPECT_EQ(send("app_agent_list", Json::object()), R"({"callback":2,"ok":[)" + view + "}]}");
    const std::string joined =
        send("app_agent_join", {{"pubkey", agent}, {"from", one}, {"destination", two}});
    // The joined view adds `home` after `deleted`, while the unset picture is left out altogether.
    const std::string joined_view = R"({"pubkey":")" + agent +
                                    R"(","relay":"wss://two.zuvo.test","owner":")" + owner +
                                    R"(","type":"assistant","name":"Ada \"Lovelace\"","deleted":false,)" +
                                    R"("home":"wss://one.zuvo.test"})";
    EXPECT_EQ(joined, R"({"callback":3,"ok":)" + joined_view + "}");
}

// The account record is replaced by a folder with another folder inside, since an empty one might
// still be removable. The deletion has to succeed all the same: it answers ok, the key leaves the
// keyring, and the only trace is one line on standard error.
TEST_F(AppAgentsOverIpc, AFailedGoogleForgetIsOnlyWarned) {
    const auto session = start();
    const std::string agent = create_agent(*session);
    ASSERT_FALSE(agent.empty());
    // A folder in place of the account record cannot be removed.
    std::filesystem::create_directories(agents / "state" / ("zuvo.google." + agent) / "inside");
    EXPECT_EQ(call(*session, "app_agent_begin_delete", {{"pubkey", agent}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_hold_removal", {{"pubkey", agent}, {"relay", one}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_delete", {{"pubkey", agent}, {"relay", one}}), ok(nullptr));
    EXPECT_EQ(credential(agent, one), "");
    session->close_input();
    ASSERT_TRUE(session->wait_for_exit(std::chrono::seconds(15)));
    EXPECT_EQ(standard_error(),
              "A deleted agent's Google account was not forgotten: Could not save agent state\n");
}

TEST_F(AppAgentsOverIpc, PackagedAndPlainCopiesShareOutHosting) {
    // Both sessions reach the same `agents` folder through the link made in `SetUp`, so their
    // claims meet on the same lock files.
    const auto plain = start(plain_identifier);
    const auto packaged = start(packaged_identifier);
    // This agent was never created: a claim needs only a well formed key, 64 lowercase hex digits.
    const std::string agent(64, 'b');
    const Json claim = {{"pubkey", agent}};
    EXPECT_EQ(call(*plain, "app_agent_claim", claim), ok(true));
    // Claiming again what this copy already holds is answered with true, so a page may repeat the
    // claim.
    EXPECT_EQ(call(*plain, "app_agent_claim", claim), ok(true));
    // The packaged build takes the agent over; the plain one gives up its claim.
    EXPECT_EQ(call(*packaged, "app_agent_claim", claim), ok(true));
    // The plain copy learns of the takeover when it claims again. It gets false, and the check
    // below finds its lock file free.
    EXPECT_EQ(call(*plain, "app_agent_claim", claim), ok(false));
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(agents / "hosts" / (agent + ".lock"),
                                                     HeldLock::Mode::Exclusive));
    EXPECT_EQ(call(*packaged, "app_agent_release", claim), ok(nullptr));
    EXPECT_EQ(call(*plain, "app_agent_claim", claim), ok(true));
    // Takes the agent over once more and releases it, so the packaged copy holds nothing when the
    // next block puts a foreign lock in its way.
    EXPECT_EQ(call(*packaged, "app_agent_claim", claim), ok(true));
    EXPECT_EQ(call(*packaged, "app_agent_release", claim), ok(nullptr));
    {
        // Another packaged copy holding the claim: this one does not host the agent too.
        const HeldLock other_packaged(agents / "hosts" / (agent + ".packaged"), HeldLock::Mode::Exclusive);
        // Packaged copies also exclude each other, through a file ending in .packaged, apart from
        // the .lock file on which the plain copy is refused below.
        EXPECT_EQ(call(*packaged, "app_agent_claim", claim), ok(false));
    }
    {
        // A fresh agent, so that nothing left over from the takeovers above can decide the answer.
        const HeldLock other_plain(agents / "hosts" / (std::string(64, 'c') + ".lock"),
                                   HeldLock::Mode::Exclusive);
        EXPECT_EQ(call(*plain, "app_agent_claim", {{"pubkey", std::string(64, 'c')}}), ok(false));
    }
    // One capital letter makes the key invalid, even though the length and the hex value would
    // fit.
    EXPECT_EQ(call(*plain, "app_agent_claim", {{"pubkey", "B" + std::string(63, 'b')}}),
              err("Invalid agent"));
    // Releasing an agent or a removal that isn't held does nothing and still answers ok, so a
    // caller needn't know whether it holds one.
    EXPECT_EQ(call(*plain, "app_agent_release", {{"pubkey", std::string(64, 'd')}}), ok(nullptr));
    EXPECT_EQ(call(*plain, "app_agent_release_removal", {{"pubkey", agent}, {"relay", one}}), ok(nullptr));
}

TEST_F(AppAgentsOverIpc, APageLoadOutdatesRemovalHolds) {
    const auto session = start(plain_identifier);
    const std::string agent = create_agent(*session);
    ASSERT_FALSE(agent.empty());
    // The second membership is needed because an agent can't leave its last zuvo, and the rest of
    // the test removes it from `two`.
    EXPECT_EQ(call(*session, "app_agent_join", {{"pubkey", agent}, {"from", one}, {"destination", two}})
                  .contains("ok"),
              true);
    EXPECT_EQ(call(*session, "app_agent_begin_leave", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));

    {
        // Another copy holds the removal.
        std::filesystem::create_directories(agents / "removals");
        // The lock is named after the agent alone, with no relay in it, so another copy's removal
        // blocks this one whichever zuvo it concerns.
        const HeldLock other(agents / "removals" / (agent + ".lock"), HeldLock::Mode::Exclusive);
        EXPECT_EQ(call(*session, "app_agent_hold_removal", {{"pubkey", agent}, {"relay", two}}),
                  err("Ada is being removed in another copy of the app. Try again once it's done."));
    }
    // A load between the hold and the delete drops the hold.
    EXPECT_EQ(call(*session, "app_agent_hold_removal", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    // Moves the app to a new generation and drops its holds. The delete that follows is refused
    // just as if the removal had never been held.
    EXPECT_EQ(call(*session, "test_main_page_load"), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_delete", {{"pubkey", agent}, {"relay", two}}),
              err("Its removal from that zuvo isn't held by this app"));

    // A load while the delete waits for the key cache, which a creation holds while it waits
    // for the agent storage, held by another process.
    EXPECT_EQ(call(*session, "app_agent_hold_removal", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    {
        HeldLock storage(agents / "identities.lock", HeldLock::Mode::Exclusive);
        // Sent without waiting, because the answer can't come while the storage lock is held. The
        // numbers 901 and 902 are far from those `call` hands out, so the answers can't be mixed
        // up.
        session->send(
            {{"cmd", "app_agent_create"},
             {"callback", 901},
             {"payload",
              {{"destination", one}, {"owner", owner}, {"agentType", "assistant"}, {"name", "Cy"}}}});
        // The creation needs time to reach the storage lock before the delete is sent. Nothing
        // signals that moment from outside, so the order rests on these pauses.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->send({{"cmd", "app_agent_delete"},
                       {"callback", 902},
                       {"payload", {{"pubkey", agent}, {"relay", two}}}});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // This is answered while both other commands are still stuck, so a load doesn't wait for
        // them. The delete was sent under the old generation and must notice the change once it
        // gets on.
        EXPECT_EQ(call(*session, "test_main_page_load"), ok(nullptr));
        storage.release();
        // Asked for before 901 although it was sent later: answers are picked by callback number
        // and not by order of arrival.
        const auto deleted = session->answer(902);
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->value("err", ""), "The app reloaded while it was being removed");
        const auto created = session->answer(901);
        // The delayed creation still succeeds. It was sent outside `create_agent`, so its key has
        // to be noted here for cleaning up.
        ASSERT_TRUE(created && created->contains("ok"));
        made.emplace_back((*created)["ok"]["pubkey"].get<std::string>(), one);
    }
    // Held again in the new generation, the delete goes through.
    EXPECT_EQ(call(*session, "app_agent_hold_removal", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_delete", {{"pubkey", agent}, {"relay", two}}), ok(nullptr));
    EXPECT_EQ(credential(agent, two), "");
}

TEST_F(AppAgentsOverIpc, RefusedValuesLeaveTheMembershipsAlone) {
    const auto session = start();
    const std::string agent = create_agent(*session);
    ASSERT_FALSE(agent.empty());
    // Taken after the creation, so the comparison after the table shows that the refusals wrote
    // nothing.
    const std::string before = memberships();
    std::string upper_owner = owner;
    // The same key in capitals. It is refused for its form, with another message than a well
    // formed key that isn't the signed-in person's.
    for (char& digit : upper_owner) {
        digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    }
    const auto create = [&](const std::string& who, const std::string& type, const std::string& name) {
        return Json{{"destination", one}, {"owner", who}, {"agentType", type}, {"name", name}};
    };
    struct Case {
        const char* command;
        Json payload;
        Json answer;
    };
    const std::string name_text = "Name the agent in one line";
    const std::string picture_text = "Use an HTTPS image URL without credentials";
    const Case cases[] = {
        {"app_agent_create", create(upper_owner, "assistant", "Ada"), err("Choose a signed-in owner")},
        {"app_agent_create", create(owner, "", "Ada"), err("Choose an agent type")},
        {"app_agent_create", create(owner, "assistant", "   "), err(name_text)},
        {"app_agent_create", create(std::string(64, 'e'), "assistant", "Ada"),
         err("The agent owner is not your signed-in identity")},
        {"app_agent_create", Json{{"destination", one}, {"owner", owner}, {"agentType", "assistant"}},
         err("invalid args `name` for command `app_agent_create`: command app_agent_create missing required "
             "key "
             "name")},
        {"app_agent_set_type", Json{{"pubkey", agent}, {"agentType", std::string(257, 't')}},
         err("Choose an agent type")},
        {"app_agent_rename", Json{{"pubkey", agent}, {"name", "two\nlines"}}, err(name_text)},
        {"app_agent_rename", Json{{"pubkey", agent}, {"name", "a\tb"}}, err(name_text)},
        {"app_agent_rename", Json{{"pubkey", agent}, {"name", std::string(257, 'n')}}, err(name_text)},
        {"app_agent_rename", Json{{"pubkey", std::string(64, 'f')}, {"name", "Cy"}},
         err("No such agent on this device")},
        {"app_agent_set_picture",
         Json{{"pubkey", agent}, {"relay", "http://x"}, {"picture", "http://img.example/a"}},
         err(picture_text)},
        {"app_agent_set_picture",
         Json{{"pubkey", agent}, {"relay", one}, {"picture", "https://user:pw@img.example/a"}},
         err(picture_text)},
        {"app_agent_set_picture",
         Json{{"pubkey", agent}, {"relay", one}, {"picture", "https://" + std::string(2048, 'i')}},
         err(picture_text)},
        {"app_agent_set_picture", Json{{"pubkey", agent}, {"relay", "http://one.zuvo.test"}},
         err("Choose a secure zuvo origin without credentials, path or query")},
        {"app_agent_join", Json{{"pubkey", agent}, {"from", one}, {"destination", one}},
         err("Ada is already in that zuvo")},
        {"app_agent_join", Json{{"pubkey", agent}, {"from", two}, {"destination", one}},
         err("No such agent on this device")},
        {"app_agent_join",
         Json{{"pubkey", agent}, {"from", one}, {"destination", two}, {"picture", "ftp://x"}},
         err(picture_text)},
        {"app_agent_begin_leave", Json{{"pubkey", agent}, {"relay", one}},
         err("Its last zuvo goes only when it is deleted")},
    };
    for (const Case& entry : cases) {
        // One session serves the whole table, so a refusal must also leave the program able to
        // answer the next command.
        EXPECT_EQ(call(*session, entry.command, entry.payload), entry.answer)
            << entry.command << entry.payload;
    }
    EXPECT_EQ(memberships(), before);

    // The edges that are accepted.
    EXPECT_EQ(call(*session, "app_agent_set_type", {{"pubkey", agent}, {"agentType", std::string(256, 't')}}),
              ok(nullptr));
    EXPECT_EQ(call(*session, "app_agent_set_picture",
                   {{"pubkey", agent}, {"relay", one}, {"picture", "https://img.example/a.png"}}),
              ok(nullptr));
    // A null picture clears the one just set, and the view then leaves the member out instead of
    // showing null.
    EXPECT_EQ(
        call(*session, "app_agent_set_picture", {{"pubkey", agent}, {"relay", one}, {"picture", nullptr}}),
        ok(nullptr));
    const Json listed = call(*session, "app_agent_list");
    ASSERT_TRUE(listed.contains("ok")) << listed;
    EXPECT_FALSE(listed["ok"][0].contains("picture"));
    EXPECT_EQ(listed["ok"][0]["type"], std::string(256, 't'));
}

TEST_F(AppAgentsOverIpc, TheLibraryListsEachAgentOnceFromItsFirstUsableMembership) {
    const auto session = start();
    const std::string agent = create_agent(*session, "Ada");
    ASSERT_FALSE(agent.empty());
    // The second membership gets its own picture first, so the listing has two candidates to
    // choose from.
    ASSERT_TRUE(
        call(*session, "app_agent_join",
             {{"pubkey", agent}, {"from", one}, {"destination", two}, {"picture", "https://img.example/b"}})
            .contains("ok"));
    EXPECT_EQ(call(*session, "app_agent_set_picture",
                   {{"pubkey", agent}, {"relay", one}, {"picture", "https://IMG.example/a"}}),
              ok(nullptr));
    EXPECT_EQ(
        call(*session, "relay_agent_library"),
        ok({{"definitions", Json::array()},
            {"identities",
             Json::array({{{"avatar", "https://img.example/a"}, {"name", "Ada"}, {"pubkey", agent}}})}}));
}

TEST_F(AppAgentsOverIpc, TwoCopiesRacingToSetAnAbsentKeyAgreeOnTheWinner) {
    const auto first = start();
    const auto second = start();
    // A race can fall the same way by chance, so it runs five times, each with a key that has no
    // value yet.
    for (int round = 0; round < 5; ++round) {
        const std::string key = "race " + std::to_string(round);
        // With `absent` set, the value is written only if the key has none. Both requests go out
        // before either answer is read, so the two programs really overlap. They may share a
        // callback number because each session matches only its own answers.
        first->send({{"cmd", "app_agent_state_set"},
                     {"callback", 1000 + round},
                     {"payload", {{"key", key}, {"value", "first"}, {"absent", true}}}});
        second->send({{"cmd", "app_agent_state_set"},
                      {"callback", 1000 + round},
                      {"payload", {{"key", key}, {"value", "second"}, {"absent", true}}}});
        const auto from_first = first->answer(1000 + round);
        const auto from_second = second->answer(1000 + round);
        ASSERT_TRUE(from_first && from_second);
        // The key's space is escaped in the file name, so "race 0" is stored as "race%200".
        std::ifstream stream(agents / "state" / ("race%20" + std::to_string(round)));
        std::string stored;
        std::getline(stream, stored);
        ASSERT_TRUE(stored == "first" || stored == "second") << stored;
        const bool first_won = stored == "first";
        // The winner gets null and the loser gets the value that was stored. The file says who
        // won, so either outcome passes as long as both answers agree with it.
        EXPECT_EQ((*from_first)["ok"], first_won ? Json(nullptr) : Json("second"));
        EXPECT_EQ((*from_second)["ok"], first_won ? Json("first") : Json(nullptr));
    }
}

// Porting reads the stores of an older installation laid out as the agent controller keeps
// them, with their secrets in the test session's keyring; no store is shared with this build.
class PortingOverIpc : public AppAgentsOverIpc {
protected:
    void SetUp() override {
        AppAgentsOverIpc::SetUp();
        // The installed build's identifier is the same text as `packaged_identifier`. With the
        // link in place its older store would land in the plain build's own `agents` folder.
        // `remove` takes away only the link, and `put` later makes a real folder.
        std::filesystem::remove(config / packaged_identifier);
    }
    // The older stores' secrets sit under other services than the agents' own, so the base class
    // wouldn't clear them.
    void TearDown() override {
        for (const std::string& service : {installed_identifier, development_identifier}) {
            (void)std::system(("secret-tool clear service '" + service + "' user secrets").c_str());
        }
        AppAgentsOverIpc::TearDown();
    }

    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a session reads it.
    static void put(const std::filesystem::path& path, const Json& value) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << value.dump();
    }
    std::filesystem::path harness_store() const {
        return config / plain_identifier / "agent-controller" / "agents.json";
    }
    // The folder's identifier decides the source the agents are listed under: "installed" or
    // "development".
    std::filesystem::path older_store(const std::string& identifier) const {
        return config / identifier / "agents" / "managed-agents.json";
    }
    // The older installation's credential map, which holds the agent's secret.
    void keep_older_secret(const std::string& identifier, std::uint8_t agent) {
        // The older layout keeps one JSON map under the user `secrets`, with a member "agent:"
        // plus public key for each agent, where this build keeps one keyring entry per membership.
        const Json map = {{"agent:" + zuvo::testing::IdentityFixture::public_key_of(agent),
                           zuvo::testing::IdentityFixture::nsec_of(agent)}};
        ASSERT_TRUE(zuvo::testing::secret_tool_store(identifier, "secrets", map.dump()));
    }
    // Ports into `two` and uses the signed-in owner unless another key is given. The membership is
    // noted before the call, so an entry made by a port that fails later is cleared as well.
    Json port(IpcSession& session, const std::string& source, const std::string& pubkey,
              std::string owner_key = "") {
        made.emplace_back(pubkey, two);
        return call(session, "app_agent_port",
                    {{"source", source},
                     {"pubkey", pubkey},
                     {"destination", two},
                     {"owner", owner_key.empty() ? owner : owner_key},
                     {"agentType", "assistant"}});
    }

    const std::string installed_identifier = plain_identifier + ".no-legacy";
    const std::string development_identifier = plain_identifier + ".no-legacy-dev";
    // Derived from the fixture's keys 5 and 6. `keep_older_secret` has to be given the same
    // number, or the saved secret won't belong to the listed agent.
    const std::string first = zuvo::testing::IdentityFixture::public_key_of(5);
    const std::string second = zuvo::testing::IdentityFixture::public_key_of(6);
};

TEST_F(PortingOverIpc, ListsEveryStoreAndMergesTeamsWhileAnUnreadableStoreIsOnlyAWarning) {
    // `first` is in this store and in the installed one. It is expected once, with the name,
    // picture and source given here.
    put(harness_store(), {{"version", 1},
                          {"agents",
                           {{{"pubkey", first},
                             {"name", "Harness Ada"},
                             {"relayUrl", one},
                             {"picture", "https://img.example/ada.png"}}}}});
    put(older_store(installed_identifier),
        Json::array({{{"pubkey", first}, {"name", "Old Ada"}, {"team_id", "crew"}},
                     {{"pubkey", second}, {"name", "Bo"}, {"relay_url", two}, {"team_id", "crew"}}}));
    // Teams are read from a file beside the agents. The team "empty" has no agent pointing to it
    // and is missing from the expected answer.
    put(older_store(installed_identifier).parent_path() / "teams.json",
        Json::array({{{"id", "crew"}, {"name", "Crew"}, {"instructions", "Ship it"}},
                     {{"id", "empty"}, {"name", "Nobody"}}}));
    std::filesystem::create_directories(older_store(development_identifier).parent_path());
    // Not valid JSON, so this store gives one warning with its path while the other two are still
    // listed.
    std::ofstream(older_store(development_identifier)) << "[not json";

    const auto session = start();
    const Json listed = call(*session, "app_agent_portable");
    // Team members follow the merged list: "crew" was named only by the installed records, yet
    // `first` appears in it as "Harness Ada" from the harness.
    const Json expected = {
        {"agents",
         {{{"source", "harness"},
           {"pubkey", first},
           {"name", "Harness Ada"},
           {"picture", "https://img.example/ada.png"},
           {"relay", one}},
          {{"source", "installed"}, {"pubkey", second}, {"name", "Bo"}, {"relay", two}}}},
        {"teams",
         {{{"id", "crew"},
           {"name", "Crew"},
           {"instructions", "Ship it"},
           {"members",
            {{{"pubkey", first}, {"name", "Harness Ada"}, {"source", "harness"}},
             {{"pubkey", second}, {"name", "Bo"}, {"source", "installed"}}}}}}},
        {"warnings", {"Could not read " + older_store(development_identifier).string()}},
    };
    EXPECT_EQ(listed, ok(expected));
}

TEST_F(PortingOverIpc, AHarnessAgentWhoseKeyIsOnlyInTheInstalledStoreComesOver) {
    put(harness_store(), {{"version", 1},
                          {"agents",
                           {{{"pubkey", first},
                             {"name", " Ada "},
                             {"relayUrl", one},
                             {"picture", "https://img.example/ada.png"},
                             {"systemPrompt", " Be brief "},
                             {"workspace", "/work/ada"}}}}});
    put(older_store(installed_identifier), Json::array({{{"pubkey", first}, {"name", "Old Ada"}}}));
    const auto session = start();
    // Both stores list the agent but neither has its key, so the port is refused. Saving the key
    // in the next step is the only change before it succeeds.
    EXPECT_EQ(port(*session, "harness", first), err("That agent's key is no longer saved"));
    keep_older_secret(installed_identifier, 5);

    const Json ported = port(*session, "harness", first);
    // The name is the installed store's, "Old Ada", because the record found with the key is the
    // one ported. The harness record's picture, prompt and workspace don't come along, so `carry`
    // is empty.
    const Json expected = {{"agent",
                            {{"pubkey", first},
                             {"relay", two},
                             {"owner", owner},
                             {"type", "assistant"},
                             {"name", "Old Ada"},
                             {"deleted", false}}},
                           {"carry", Json::object()}};
    EXPECT_EQ(ported, ok(expected));
    std::string stored_secret;
    // The fixture's key 5 is the byte 05 repeated 32 times, and the keyring holds it as 64 hex
    // digits.
    for (int index = 0; index < 32; ++index) {
        stored_secret += "05";
    }
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(agents_service, account_of(first, two)), stored_secret);
    const Json listed = call(*session, "app_agent_list");
    ASSERT_TRUE(listed.contains("ok")) << listed;
    ASSERT_EQ(listed["ok"].size(), 1u);
    EXPECT_EQ(listed["ok"][0], expected["agent"]);
    // The agent now has a membership here, so porting it again is refused even from the other
    // source.
    EXPECT_EQ(port(*session, "installed", first), err("That agent is already here"));
    EXPECT_EQ(standard_error(), "");
}

TEST_F(PortingOverIpc, PicturesComeOverOnlyAsHttpsUrlsOrAcceptedImages) {
    const std::string third = zuvo::testing::IdentityFixture::public_key_of(7);
    // One agent for each kind of picture: an HTTPS URL, an embedded image of a type that isn't
    // accepted, and a plain HTTP URL.
    put(older_store(development_identifier),
        Json::array(
            {{{"pubkey", first},
              {"name", "Ada"},
              {"avatar_url", "https://img.example/ada.png"},
              {"system_prompt", "Help out"}},
             {{"pubkey", second}, {"name", "Bo"}, {"avatar_url", "data:image/svg+xml;base64,PHN2Zz4="}},
             {{"pubkey", third}, {"name", "Cy"}, {"avatar_url", "http://img.example/cy.png"}}}));
    // The three secrets go into a single map, because the older installation keeps them all in one
    // keyring entry; that is why `keep_older_secret` isn't called three times.
    const Json map = {{"agent:" + first, zuvo::testing::IdentityFixture::nsec_of(5)},
                      {"agent:" + second, zuvo::testing::IdentityFixture::nsec_of(6)},
                      {"agent:" + third, zuvo::testing::IdentityFixture::nsec_of(7)}};
    ASSERT_TRUE(zuvo::testing::secret_tool_store(development_identifier, "secrets", map.dump()));
    const auto session = start();

    const Json kept = port(*session, "development", first);
    ASSERT_TRUE(kept.contains("ok")) << kept;
    EXPECT_EQ(kept["ok"]["agent"]["picture"], "https://img.example/ada.png");
    // The older record's `system_prompt` is handed back as `instructions` for the caller to use
    // and isn't part of the agent's view.
    EXPECT_EQ(kept["ok"]["carry"], (Json{{"instructions", "Help out"}}));
    EXPECT_FALSE(kept["ok"].contains("notes"));

    const Json svg = port(*session, "development", second);
    ASSERT_TRUE(svg.contains("ok")) << svg;
    // A refused picture doesn't stop the port: the agent arrives without it and a note tells the
    // person why.
    EXPECT_FALSE(svg["ok"]["agent"].contains("picture"));
    EXPECT_EQ(svg["ok"]["notes"], Json::array({"Bo came over without its picture, which isn't a PNG, JPEG, "
                                               "GIF or WebP image under 6 MB."}));

    const Json plain = port(*session, "development", third);
    ASSERT_TRUE(plain.contains("ok")) << plain;
    // The plain HTTP URL is dropped as well, but without a note, unlike the embedded image.
    EXPECT_FALSE(plain["ok"]["agent"].contains("picture"));
    EXPECT_FALSE(plain["ok"].contains("notes"));
    EXPECT_EQ(standard_error(), "");
}

TEST_F(PortingOverIpc, RefusedFieldsChangeNothing) {
    // The record and its key are both in place, so each refusal below comes from the field under
    // test and not from a missing agent.
    put(older_store(installed_identifier), Json::array({{{"pubkey", first}, {"name", "Ada"}}}));
    keep_older_secret(installed_identifier, 5);
    const auto session = start();
    std::string upper = owner;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(port(*session, "installed", first, upper), err("Choose a signed-in owner"));
    // A well formed key, but not the signed-in person's, so it gets past the check of its form and
    // fails the one on identity.
    EXPECT_EQ(port(*session, "installed", first, zuvo::testing::IdentityFixture::public_key_of(9)),
              err("The agent owner is not your signed-in identity"));
    EXPECT_EQ(port(*session, "installed", second), err("That agent is no longer saved there"));
    // Sent directly, since `port` always uses `two` as the destination and can't pass a bad one.
    EXPECT_EQ(call(*session, "app_agent_port",
                   {{"source", "installed"},
                    {"pubkey", first},
                    {"destination", "http://two.zuvo.test"},
                    {"owner", owner},
                    {"agentType", "assistant"}}),
              err("Choose a secure zuvo origin without credentials, path or query"));
    // The file doesn't exist at all, so the refusals didn't even create an empty list, and the
    // check below finds no key saved either.
    EXPECT_FALSE(std::filesystem::exists(agents / "memberships.json"));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(agents_service, account_of(first, two)), "");
}

}  // namespace
}  // namespace zuvo::app::app_agents
