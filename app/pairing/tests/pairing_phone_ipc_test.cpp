// Pairing a phone through the real program: the test host, signed in over the test session's
// keyring, meets the Node phone of testing/node/pairing_relay_phone.mjs on the loopback relay,
// which requires NIP-42 and lets the desktop's authentication lapse once during the exchange. The
// shell's page load and close request cancel a pairing, and a sign-out refuses new ones.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "core/json/json.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/ipc_session.hpp"
#include "testing/node_judge.hpp"
#include "testing/relay/pairing_relay_peer.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::pairing {
namespace {

using Json = nlohmann::json;
using zuvo::testing::IpcSession;

constexpr std::uint8_t signed_in_key = 5;
constexpr std::string_view phone_secret = "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a";

Json ok(Json value) {
    return Json{{"ok", std::move(value)}};
}

class PairingOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    void SetUp() override {
        IdentityEntryTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                     zuvo::testing::IdentityFixture::nsec_of(signed_in_key)));
        auto started = zuvo::testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        zuvo::testing::PairingRelayScript script;
        script.require_auth = true;
        script.first_connection_lapses_for = 2;
        peer = std::make_unique<zuvo::testing::PairingRelayPeer>(script);
        peer->attach(*relay);
        relay->set_default_reply(
            zuvo::testing::ScriptedReply::with_body(200, R"({"supported_nips":[1,11,42,43]})"));
        std::ofstream(authority) << relay->certificate_authority_pem();
    }

    // The test host, trusting the relay's authority, or `zuvo --ipc-stdio` itself.
    std::unique_ptr<IpcSession> start_program(bool test_host = true) {
        auto environment = zuvo::testing::private_zuvo_environment(folder.path());
        environment["ZUVO_TEST_RELAY_AUTHORITY"] = relay->certificate_authority_pem();
        const std::string program = test_host ? zuvo::testing::ipc_test_host_program().string() + "' 10000"
                                              : zuvo::testing::zuvo_program().string() + "' --ipc-stdio";
        return std::make_unique<IpcSession>(
            "/bin/sh", std::vector<std::string>{"-c", "exec '" + program + " 2>>'" + errors.string() + "'"},
            environment);
    }

    Json call(IpcSession& session, const std::string& command, Json payload = Json::object()) {
        const auto answer = session.call(++callback, command, std::move(payload));
        if (!answer) {
            return Json("no answer to " + command);
        }
        Json without = *answer;
        without.erase("callback");
        return without;
    }

    Json status(IpcSession& session, const std::string& id) {
        return call(session, "pairing_status", {{"id", id}}).value("ok", Json());
    }

    // Polls as the interface does until the phase is `phase`, noting each new phase on the way.
    Json wait_for_phase(IpcSession& session, const std::string& id, std::string_view phase) {
        Json seen;
        for (int attempt = 0; attempt < 3'000; ++attempt) {
            seen = status(session, id);
            const std::string now = seen.is_object() ? seen.value("phase", "") : "";
            if (phases.empty() || phases.back() != now) {
                phases.push_back(now);
            }
            if (now == phase) {
                return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no phase " << phase << "; last " << seen.dump();
        return seen;
    }

    Json start_pairing(IpcSession& session, const std::string& id) {
        return call(session, "pairing_start",
                    {{"id", id},
                     {"viewer", zuvo::testing::IdentityFixture::public_key_of(signed_in_key)},
                     {"community", relay->origin()}});
    }

    std::unique_ptr<IpcSession> start_phone(const std::string& link) {
        const std::string script = ZUVO_TEST_SOURCE_DIR "/testing/node/pairing_relay_phone.mjs";
        return std::make_unique<IpcSession>(
            "/bin/sh",
            std::vector<std::string>{"-c", "exec node '" + script + "' '" + link + "' '" +
                                               std::string(phone_secret) + "' '" + authority.string() +
                                               "' 2>>'" + errors.string() + "'"},
            platform::current_environment());
    }

    // The frames the desktop sent, which come first on the relay's first connection.
    std::vector<Json> desktop_frames() const {
        std::vector<Json> frames;
        for (const auto& recorded : peer->frames()) {
            if (recorded.connection == 1) {
                frames.push_back(recorded.frame);
            }
        }
        return frames;
    }

    std::string standard_error() const {
        std::ifstream stream(errors);
        return {std::istreambuf_iterator<char>(stream), {}};
    }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path errors = folder / "errors";
    std::filesystem::path authority = folder / "authority.pem";
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    std::unique_ptr<zuvo::testing::PairingRelayPeer> peer;
    std::vector<std::string> phases;
    std::uint64_t callback = 0;
};

TEST_F(PairingOverIpc, APhoneScansComparesAndReceivesTheAccount) {
    const std::string id = "5b0d1a2c-3e4f-4a5b-8c6d-7e8f9a0b1c2d";
    const std::string viewer = zuvo::testing::IdentityFixture::public_key_of(signed_in_key);
    const std::string port = std::to_string(relay->port());
    auto session = start_program();
    ASSERT_EQ(call(*session, "pairing_account"), ok(viewer));
    ASSERT_EQ(start_pairing(*session, id), ok(nullptr));

    const Json qr = wait_for_phase(*session, id, "qr");
    const std::string link = qr.value("uri", "");
    EXPECT_NE(link.find("relay=wss%3A%2F%2F127%2E0%2E0%2E1%3A" + port + "%2Fpair"), std::string::npos)
        << link;
    EXPECT_NE(qr.value("svg", "").find("<svg"), std::string::npos);

    auto phone = start_phone(link);
    const auto offered =
        phone->take([](const Json& line) { return line.contains("sas") || line.contains("fail"); },
                    std::chrono::seconds(30));
    ASSERT_TRUE(offered && offered->contains("sas")) << (offered ? offered->dump() : standard_error());
    const Json code = wait_for_phase(*session, id, "code");
    EXPECT_EQ(code, (Json{{"phase", "code"}, {"code", offered->at("sas")}, {"codeEntry", false}}));

    ASSERT_EQ(call(*session, "pairing_confirm", {{"id", id}}), ok(nullptr));
    wait_for_phase(*session, id, "transferring");
    const auto account =
        phone->take([](const Json& line) { return line.contains("received") || line.contains("fail"); },
                    std::chrono::seconds(30));
    ASSERT_TRUE(account && account->contains("received")) << (account ? account->dump() : standard_error());
    EXPECT_EQ(account->at("received"), (Json{"sas-confirm", "payload"}));
    EXPECT_EQ(account->at("payload"), R"({"relayUrl":"https://127.0.0.1:)" + port + R"(","pubkey":")" +
                                          viewer + R"(","nsec":")" +
                                          zuvo::testing::IdentityFixture::nsec_of(signed_in_key) + R"("})");
    std::string secret_key;
    for (int byte = 0; byte < 32; ++byte) {
        secret_key += "05";
    }
    EXPECT_EQ(account->at("secretKey"), secret_key);
    EXPECT_EQ(account->at("publicKey"), viewer);
    wait_for_phase(*session, id, "complete");
    EXPECT_EQ(phases, (std::vector<std::string>{"connecting", "qr", "code", "transferring", "complete"}));

    // The desktop's side on the relay: the refused subscription, the answer to the challenge and
    // the subscription again; the confirmation and the account, refused while its authentication
    // had lapsed; a second answer, the subscription, and the same two events again in order.
    const std::vector<Json> frames = desktop_frames();
    std::vector<std::string> verbs;
    for (const Json& frame : frames) {
        verbs.push_back(frame.at(0));
    }
    ASSERT_EQ(verbs, (std::vector<std::string>{"REQ", "AUTH", "REQ", "EVENT", "EVENT", "AUTH", "REQ", "EVENT",
                                               "EVENT"}));
    EXPECT_EQ(frames[0], frames[2]);
    EXPECT_EQ(frames[2], frames[6]);
    EXPECT_EQ(frames[7], frames[3]);
    EXPECT_EQ(frames[8], frames[4]);
    const std::string relay_url = "wss://127.0.0.1:" + port + "/pair";
    for (std::size_t index : {1u, 5u}) {
        const Json& answer = frames[index].at(1);
        EXPECT_EQ(answer.at("kind"), 22242);
        EXPECT_EQ(answer.at("tags"), Json::array({Json::array({"challenge", *peer->challenge(1)}),
                                                  Json::array({"relay", relay_url})}));
        EXPECT_EQ(zuvo::testing::run_node_judge("events.mjs", {"check " + answer.dump()}),
                  std::vector<std::string>{"ok"});
    }
}

TEST_F(PairingOverIpc, APageLoadAndACloseRequestEachCancelThePairing) {
    auto session = start_program();
    for (const auto& [id, command, payload] : std::vector<std::tuple<std::string, std::string, Json>>{
             {"11111111-2222-3333-4444-555555555555", "test_main_page_load", Json::object()},
             {"66666666-7777-8888-9999-aaaaaaaaaaaa", "test_request_window_close",
              Json{{"label", "main"}}}}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(start_pairing(*session, id), ok(nullptr));
        wait_for_phase(*session, id, "qr");
        ASSERT_EQ(call(*session, command, payload), ok(nullptr));
        EXPECT_EQ(status(*session, id), (Json{{"phase", "cancelled"}}));
    }
}

TEST_F(PairingOverIpc, ASignOutRefusesPairingsFromThenOn) {
    const std::string id = "0123abcd-0123-abcd-0123-abcd0123abcd";
    auto session = start_program(false);
    session->send(
        {{"cmd", "sign_out"}, {"callback", 1'000}, {"payload", {{"wipe", false}, {"removeAgents", false}}}});
    // Starts follow the sign-out, each replacing the one before, until one meets the sign-out's
    // mark; the program ends shortly after the sign-out's answer.
    std::optional<Json> refused;
    for (std::uint64_t attempt = 1; attempt <= 250 && !refused; ++attempt) {
        session->send({{"cmd", "pairing_start"},
                       {"callback", attempt},
                       {"payload",
                        {{"id", id},
                         {"viewer", zuvo::testing::IdentityFixture::public_key_of(signed_in_key)},
                         {"community", relay->origin()}}}});
        refused = session->take(
            [](const Json& line) { return line.value("err", Json()) == "Zuvo is signing out."; },
            std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(refused) << standard_error();
    EXPECT_EQ(session->answer(1'000), (Json{{"callback", 1'000}, {"ok", nullptr}}));
}

}  // namespace
}  // namespace zuvo::app::pairing
