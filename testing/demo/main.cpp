// The loopback peers of the demo: the account service stand-in, two community relays (one with
// the staff API, the pairing relay and the project's git server beside it) sharing one
// certificate authority, seeded with a person who can sign in, communities, channels, a long
// history, a direct-message conversation, a thread, files and a project. They keep their keys,
// authority, ports, accounts and events in the folder they are given, so that the next run
// returns to the same communities; they write what a demo build needs there, print the addresses
// and the sign-in (and each code a new account is mailed), and run until interrupted.
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "core/text/hex.hpp"
#include "testing/accounts/account_service_stand_in.hpp"
#include "testing/demo/demo_folder.hpp"
#include "testing/demo/demo_life.hpp"
#include "testing/demo/demo_people.hpp"
#include "testing/demo/demo_seeds.hpp"
#include "testing/demo/kept_accounts.hpp"
#include "testing/demo/test_commands.hpp"
#include "testing/relay/community_relay_peer.hpp"
#include "testing/relay/staff_api_stand_in.hpp"
#include "testing/relay/workflow_runs_stand_in.hpp"

namespace {

using namespace zuvo;
using namespace zuvo::testing;
using namespace zuvo::testing::demo;

constexpr int busy_messages = 3000;
constexpr int busy_pictures = 12;
// A public name, as the core asks of a staff API; the demo build and the window tests reach it on
// loopback, and the peers' certificate names it.
constexpr std::string_view staff_host = "staff.zuvo.example";

// Blocked before any peer's thread starts, so that only the wait for them takes them.
sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

std::uint16_t kept_port(const nlohmann::json& state, const char* name) {
    return state.contains("ports") ? state["ports"].value(name, std::uint16_t{0}) : std::uint16_t{0};
}

std::optional<SecretBytes> kept_secret(const nlohmann::json& state, const char* name) {
    if (!state.contains("keys") || !state["keys"].contains(name)) {
        return std::nullopt;
    }
    auto bytes = text::hex_decode(state["keys"][name].get<std::string>());
    if (!bytes) {
        return std::nullopt;
    }
    return SecretBytes(std::span<const std::uint8_t>(*bytes));
}

nlohmann::json kept_key(const nlohmann::json& state, const char* name) {
    return state.contains("keys") ? state["keys"].value(name, nlohmann::json()) : nlohmann::json();
}

std::expected<void, std::string> replay(TestRelay& relay, const nlohmann::json& events) {
    if (!events.is_array()) {
        return {};
    }
    for (const nlohmann::json& event : events) {
        if (auto published = relay.publish(event); !published) {
            return published;
        }
    }
    return {};
}

template <typename T>
bool report_failure(const std::expected<T, std::string>& value) {
    if (!value) {
        std::cerr << value.error() << "\n";
        return true;
    }
    return false;
}

int run_demo_peers(const std::filesystem::path& path, bool test_commands) {
    std::filesystem::create_directories(path);
    const DemoFolder folder(path);
    auto certificates = folder.certificates();
    if (report_failure(certificates)) {
        return 1;
    }
    nlohmann::json state = folder.read("state.json");
    const bool returning = state.is_object() && state.contains("channels");
    if (!returning) {
        state = nlohmann::json::object();
    }
    auto accounts = AccountServiceStandIn::start(*certificates, kept_port(state, "accounts"));
    // Declared before the relays, whose responders reach them, so that they outlive the relays.
    std::unique_ptr<RelayMediaStore> media;
    std::unique_ptr<StaffApiStandIn> staff;
    auto relay = TestRelay::start(*certificates, {}, kept_port(state, "relay"));
    auto staff_relay = TestRelay::start(*certificates, {}, kept_port(state, "staff"));
    auto second_relay = TestRelay::start(*certificates, {}, kept_port(state, "second_relay"));
    if (report_failure(accounts) || report_failure(relay) || report_failure(staff_relay) ||
        report_failure(second_relay)) {
        std::cerr << "(a port of the last run may be taken: scripts/demo --fresh starts anew)\n";
        return 1;
    }
    auto person = demo_person("Demo Person", kept_key(state, "person"));
    auto robin = demo_person("Robin", kept_key(state, "robin"));
    auto sam = demo_person("Sam", kept_key(state, "sam"));
    if (report_failure(person) || report_failure(robin) || report_failure(sam)) {
        return 1;
    }
    const std::vector<const DemoPerson*> people{&*person, &*robin, &*sam};
    const std::string staff_origin =
        "https://" + std::string(staff_host) + ":" + std::to_string((*staff_relay)->port());
    const std::string workflow_id = state.value("workflow_id", random_group_id());
    const std::string host = "127.0.0.1:" + std::to_string((*relay)->port());
    const std::string second_host = "127.0.0.1:" + std::to_string((*second_relay)->port());
    media = std::make_unique<RelayMediaStore>(host, person->key);
    CommunityDescription description{"Zuvo Demo", "A community to try Zuvo in, on this computer only"};
    description.admin_api = staff_origin;
    description.further_routes = [workflow_id](const RecordedRequest& request) {
        return answer_workflow_runs(request, workflow_id, 45);
    };
    const std::filesystem::path projects = path / "projects";
    auto community = CommunityRelayPeer::attach(**relay, std::move(description), media.get(), projects,
                                                kept_secret(state, "relay"));
    auto second = CommunityRelayPeer::attach(
        **second_relay, {"Makers Corner", "A second community of the demo, to switch to"}, nullptr,
        std::nullopt, kept_secret(state, "second_relay"));
    if (report_failure(community) || report_failure(second)) {
        return 1;
    }

    if (returning) {
        keep_demo_pictures(*media, host, busy_pictures);
        keep_demo_voice_note(*media, host);
        if (auto replayed = replay(**relay, folder.read("events.json")); report_failure(replayed)) {
            return 1;
        }
        if (auto replayed = replay(**second_relay, folder.read("events-second.json"));
            report_failure(replayed)) {
            return 1;
        }
    } else {
        std::cout << "Seeding the demo's communities (once; the next start keeps them)...\n" << std::flush;
        auto channels = seed_community(**community, people);
        if (report_failure(channels)) {
            return 1;
        }
        const std::string dtag = "tools";
        auto head = seed_project(**relay, **community, projects, *robin, dtag, channels->at("general"));
        if (report_failure(head)) {
            return 1;
        }
        state["project"] = {{"owner", robin->key}, {"dtag", dtag}, {"head", *head}};
        // A test seeds what it needs beyond that with its commands.
        if (!test_commands) {
            auto shown = seed_conversations(**community, *media, host, people, *channels);
            auto busy = seed_busy_channel(**community, *media, host, people, busy_messages, busy_pictures);
            auto direct = seed_direct_messages(**relay, **community, *person, *robin);
            auto makers = seed_second_community(**second, people);
            if (report_failure(shown) || report_failure(busy) || report_failure(direct) ||
                report_failure(makers)) {
                return 1;
            }
            (*channels)["busy"] = *busy;
            state["direct_messages"] = {{"Robin", *direct}};
            state["second_channels"] = *makers;
        }
        state["channels"] = *channels;
        state["staff"] = {{"community_id", random_group_id()},
                          {"reported_message_id", random_hex(32)},
                          {"reported_event_id", random_hex(32)}};
        state["workflow_id"] = workflow_id;
    }
    staff = StaffApiStandIn::attach(
        **staff_relay,
        {.community_host = host,
         .community_id = state["staff"]["community_id"].get<std::string>(),
         .members = {{person->key, person->name, "owner"}, {robin->key, robin->name}, {sam->key, sam->name}},
         .reported_message_id = state["staff"]["reported_message_id"].get<std::string>(),
         .reported_event_id = state["staff"]["reported_event_id"].get<std::string>()});

    const std::string email = "demo@zuvo.test";
    if (!restore_accounts(**accounts, folder.read("accounts.json"))) {
        StandInAccount account;
        account.id = "acct-demo";
        account.email = email;
        // Made for this demo and kept with it: no built-in password.
        account.password = "demo-" + random_hex(6);
        account.display_name = person->name;
        account.public_key = person->key;
        account.secret_key = secret_hex(person->secret);
        account.communities = {
            {{"host", host}, {"name", "Zuvo Demo"}, {"relay_url", "wss://" + host}, {"role", "member"}}};
        if (state.contains("second_channels")) {
            account.communities.push_back({{"host", second_host},
                                           {"name", "Makers Corner"},
                                           {"relay_url", "wss://" + second_host},
                                           {"role", "member"}});
        }
        (*accounts)->add_account(std::move(account));
    }
    (*accounts)->on_mail([](const std::string& address, const MailedProof& proof, std::string_view purpose) {
        std::cout << "Mail to " << address << ": "
                  << (purpose == "reset" ? "the reset code is " : "the code is ") << proof.code << "\n"
                  << std::flush;
    });

    state["ports"] = {{"accounts", (*accounts)->relay().port()},
                      {"relay", (*relay)->port()},
                      {"staff", (*staff_relay)->port()},
                      {"second_relay", (*second_relay)->port()}};
    state["keys"] = {{"person", secret_hex(person->secret)},
                     {"robin", secret_hex(robin->secret)},
                     {"sam", secret_hex(sam->secret)},
                     {"relay", secret_hex((*community)->relay_secret())},
                     {"second_relay", secret_hex((*second)->relay_secret())}};
    const auto keep = [&folder, &relay, &second_relay, &accounts] {
        for (const auto& kept : {folder.write("events.json", (*relay)->stored_events()),
                                 folder.write("events-second.json", (*second_relay)->stored_events()),
                                 folder.write("accounts.json", kept_accounts(**accounts))}) {
            report_failure(kept);
        }
    };
    keep();
    if (report_failure(folder.write("state.json", state))) {
        return 1;
    }
    const nlohmann::json peers = {
        {"accounts_origin", (*accounts)->origin()},
        {"relay_origin", "https://" + host},
        {"relay_websocket", "wss://" + host},
        {"second_relay_origin", "https://" + second_host},
        {"email", email},
        {"person_key", person->key},
        {"staff_origin", staff_origin},
        {"staff_host", staff_host},
        {"workflow_id", workflow_id},
        {"others", {{"Robin", robin->key}, {"Sam", sam->key}}},
        {"channels", state["channels"]},
        {"direct_messages", state.value("direct_messages", nlohmann::json::object())},
        {"second_channels", state.value("second_channels", nlohmann::json::object())},
        {"project", state["project"]}};
    if (report_failure(folder.write("peers.json", peers))) {
        return 1;
    }
    const auto account = (*accounts)->account(email);
    std::cout << "Account service: " << (*accounts)->origin() << "\n"
              << "Community relays: https://" << host << " (Zuvo Demo), https://" << second_host
              << " (Makers Corner)\n"
              << "Staff API: " << staff_origin << " (" << staff_host << " is this computer)\n"
              << "Sign in as " << email << " with the password " << (account ? account->password : "?")
              << "\n"
              << (test_commands ? "Running until standard input ends.\n"
                                : "Running until interrupted (Ctrl+C).\n")
              << std::flush;

    DemoLife life(**relay, **community, state["channels"]["general"].get<std::string>(),
                  {&*person, &*robin, &*sam}, keep, !test_commands);
    if (test_commands) {
        follow_test_commands(**relay, *media, **accounts, **staff_relay, staff_origin, **community, people);
        return 0;
    }
    const sigset_t signals = stop_signals();
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

}  // namespace

// zuvo_demo_peers FOLDER [--test-commands]: with --test-commands it follows a test's commands on
// standard input until its end (and ends at a signal as any program does).
int main(int argc, char** argv) {
    const bool test_commands = argc == 3 && std::string_view(argv[2]) == "--test-commands";
    if (argc != 2 && !test_commands) {
        std::cerr << "usage: zuvo_demo_peers FOLDER [--test-commands]\n";
        return 2;
    }
    if (!test_commands) {
        const sigset_t signals = stop_signals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }
    return run_demo_peers(argv[1], test_commands);
}
