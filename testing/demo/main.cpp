// The loopback peers of the demo: the account service stand-in and a community relay that share
// one certificate authority made for this run, seeded with a person who can sign in, a community,
// its channels and their messages. It writes what a demo build needs into the folder it is given,
// prints the addresses and the sign-in, and runs until it is interrupted.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"
#include "platform/system_random_source.hpp"
#include "testing/accounts/account_service_stand_in.hpp"
#include "testing/generated_key.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/plugin_icons.hpp"
#include "testing/relay/community_relay_peer.hpp"
#include "testing/relay/staff_api_stand_in.hpp"
#include "testing/relay/test_certificates.hpp"
#include "testing/relay/workflow_runs_stand_in.hpp"
#include "testing/test_files.hpp"

namespace {

using namespace zuvo;
using testing::CommunityRelayPeer;

struct DemoPerson {
    std::string name;
    SecretBytes secret;
    std::string key;
};

std::expected<DemoPerson, std::string> new_person(std::string name) {
    auto key = testing::generate_key();
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    return DemoPerson{std::move(name), std::move(key->secret), std::move(key->public_key)};
}

std::string random_hex(std::size_t bytes) {
    platform::SystemRandomSource random;
    std::vector<std::uint8_t> drawn(bytes);
    if (!random.fill(drawn)) {
        return {};
    }
    return text::hex_encode(drawn);
}

// A lowercase version-4 UUID.
std::string random_group_id() {
    std::string hex = random_hex(16);
    hex[12] = '4';
    hex[16] = "89ab"[text::hex_digit_value(hex[16]) & 3];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

std::uint64_t minutes_ago(int minutes) {
    const auto then = std::chrono::system_clock::now() - std::chrono::minutes(minutes);
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count());
}

// Seeds the community and gives its channels' ids by name.
std::expected<std::map<std::string, std::string>, std::string> seed_community(
    CommunityRelayPeer& community, const DemoPerson& person, const std::vector<DemoPerson>& others) {
    std::vector<std::string> members{person.key};
    for (const DemoPerson& other : others) {
        members.push_back(other.key);
    }
    for (const DemoPerson* someone : {&person, &others[0], &others[1]}) {
        if (auto added = community.add_profile(someone->secret, someone->name); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    const std::string general = random_group_id();
    const std::string design = random_group_id();
    const std::string announcements = random_group_id();
    for (const auto& [group, name, about] :
         {std::tuple{general, "general", "Everything and anything"},
          std::tuple{design, "design", "Sketches and reviews"},
          std::tuple{announcements, "announcements", "News of the community"}}) {
        if (auto added = community.add_channel(group, name, about, members); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    const struct {
        const DemoPerson& author;
        const std::string& group;
        const char* content;
        int minutes_ago;
    } messages[] = {
        {others[0], announcements, "Welcome to the demo community!", 180},
        {others[0], general, "Good morning, everyone.", 90},
        {others[1], general, "Morning! The new build is up.", 85},
        {others[0], general, "Great, trying it now.", 80},
        {others[1], design, "Here are the sketches for the sidebar.", 60},
        {others[0], design, "The spacing looks right to me.", 30},
    };
    for (const auto& message : messages) {
        auto added = community.add_message(message.author.secret, message.group, message.content,
                                           minutes_ago(message.minutes_ago));
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return std::map<std::string, std::string>{
        {"general", general}, {"design", design}, {"announcements", announcements}};
}

struct DemoProject {
    std::string owner;
    std::string dtag;
    std::string head;
};

// A project of the community: its repository, served by the relay to git, and its announcement,
// linked to a channel, with a message there that refers to it.
std::expected<DemoProject, std::string> seed_project(testing::TestRelay& relay, CommunityRelayPeer& community,
                                                     const std::filesystem::path& projects,
                                                     const DemoPerson& owner, const std::string& channel) {
    DemoProject project{owner.key, "tools", ""};
    testing::FixtureRepository repository;
    repository.commits = 3;
    repository.files = {
        {"README.md",
         "# Tools\n\nSmall helpers for the **demo** community.\n\n- builds\n- checks\n\n"
         "<script>document.title = 'run';</script>\n\n![a remote picture](https://example.com/p.png)\n\n"
         "Read [the guide](https://example.com/guide).\n"},
        {"src/main.cpp",
         "#include <iostream>\n\n// Says hello.\nint main() {\n    std::cout << \"hello\\n\";\n"
         "    return 0;\n}\n"},
        {"docs/notes.txt", "Notes about the tools.\n"},
    };
    auto head = testing::make_fixture_repository(
        testing::TestGitServer::project_repository(projects, project.owner, project.dtag), repository);
    if (!head) {
        return std::unexpected(std::move(head.error()));
    }
    project.head = std::move(*head);
    const std::string coordinate = "30617:" + project.owner + ":" + project.dtag;
    for (auto event : {community.sign(owner.secret, 30617,
                                      {{"d", project.dtag},
                                       {"name", "Tools"},
                                       {"description", "Small helpers for the demo community"},
                                       {"zuvo-channel", channel}},
                                      "", minutes_ago(200)),
                       community.sign(owner.secret, 9, {{"h", channel}, {"a", coordinate}},
                                      "The helpers live in the tools project.", minutes_ago(70))}) {
        if (!event) {
            return std::unexpected(std::move(event.error()));
        }
        if (auto published = relay.publish(std::move(*event)); !published) {
            return std::unexpected(std::move(published.error()));
        }
    }
    return project;
}

// A channel named "busy" with `messages` messages of the other two, every `messages / images`-th
// carrying a picture of its own stored on the relay; gives the channel's id.
std::expected<std::string, std::string> seed_busy_channel(CommunityRelayPeer& community,
                                                          testing::RelayMediaStore& media,
                                                          const std::string& host,
                                                          const std::vector<const DemoPerson*>& people,
                                                          int messages, int images) {
    const std::string busy = random_group_id();
    std::vector<std::string> members;
    for (const DemoPerson* someone : people) {
        members.push_back(someone->key);
    }
    if (auto added = community.add_channel(busy, "busy", "A long history", members); !added) {
        return std::unexpected(std::move(added.error()));
    }
    const int every = images > 0 ? std::max(1, messages / images) : messages + 1;
    int pictured = 0;
    for (int index = 0; index < messages; ++index) {
        std::vector<std::vector<std::string>> tags;
        if (index % every == every - 1 && pictured < images) {
            const auto width = static_cast<std::uint32_t>(320 + pictured++);
            const std::string png = testing::make_png_image(width, 240);
            const auto digest =
                crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
            const std::string name = text::hex_encode(digest) + ".png";
            media.add(name, testing::stored_media(png, "image/png"));
            tags.push_back({"imeta", "url https://" + host + "/media/" + name, "m image/png",
                            "x " + text::hex_encode(digest), "size " + std::to_string(png.size()),
                            "dim " + std::to_string(width) + "x240",
                            "name picture-" + std::to_string(pictured) + ".png"});
        }
        const DemoPerson& author = *people[1 + static_cast<std::size_t>(index) % (people.size() - 1)];
        auto added = community.add_message(author.secret, busy,
                                           "Message " + std::to_string(index + 1) + " of the busy channel",
                                           minutes_ago(messages - index), std::move(tags));
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return busy;
}

// Blocked before any peer's thread starts, so that only the wait for them takes them.
sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// A test's commands, one a line, each answered "ok" (or "unknown command"):
// "refuse-next-publish <kind> <reason>" makes the relay refuse the next event of that kind;
// "refuse-next-older-page <reason>" makes it close the next subscription for older events;
// "relay-down" and "relay-up" stop and start the community relay, keeping its store and port, and
// "peers-down" and "peers-up" the account service with it;
// "stored-size <sha256>" answers "ok <size>" for a file uploaded with that digest, or "missing";
// "save-media <sha256> <path>" writes the file uploaded with that digest there and answers "ok
// <its content type>", or "missing";
// "invitation-token <email>" answers "ok <token>" for the invitation last mailed there, or "missing";
// "invite <email> <role>" invites the address into the demo community, as a member would, and
// answers "ok <token>" with the invitation's link token;
// "staff-requests" answers "ok " and, on the same line, what reached the staff API as a JSON array
// of {method, url, target, authorization, body};
// "huddle-admit" admits the next huddle audio connection with the person alone in its roster, and
// "huddle-send <json>" sends that text on it (a roster change, as the relay would), and
// "huddle-video <json>" answers the next ask for a huddle's media access with that body;
// "seed-busy <messages> <images>" adds the channel "busy" and answers "ok <its id>";
// "store-media <content type> <path>" keeps that file on the relay and answers "ok <url> <sha256>
// <size>".
void follow_test_commands(testing::TestRelay& relay, testing::RelayMediaStore& media,
                          testing::AccountServiceStandIn& accounts, const testing::TestRelay& staff,
                          const std::string& staff_origin, CommunityRelayPeer& community,
                          const std::vector<const DemoPerson*>& people) {
    const std::string& person_key = people[0]->key;
    const std::string host = "127.0.0.1:" + std::to_string(relay.port());
    for (std::string line; std::getline(std::cin, line);) {
        constexpr std::string_view invitation = "invitation-token ";
        if (line.starts_with(invitation)) {
            const auto token = accounts.invitation_token(line.substr(invitation.size()));
            std::cout << (token ? "ok " + *token : std::string("missing")) << std::endl;
            continue;
        }
        constexpr std::string_view invite = "invite ";
        const std::size_t role_at = line.find(' ', invite.size());
        if (line.starts_with(invite) && role_at != std::string::npos) {
            std::cout << "ok "
                      << accounts.add_invitation(line.substr(invite.size(), role_at - invite.size()), host,
                                                 line.substr(role_at + 1))
                      << std::endl;
            continue;
        }
        if (line == "staff-requests") {
            nlohmann::json requests = nlohmann::json::array();
            for (const auto& request : staff.requests()) {
                requests.push_back({{"method", request.method},
                                    {"url", staff_origin + request.target},
                                    {"target", request.target},
                                    {"authorization", request.header("authorization").value_or("")},
                                    {"body", request.body}});
            }
            std::cout << "ok " << requests.dump() << std::endl;
            continue;
        }
        int messages = 0;
        int images = 0;
        if (std::sscanf(line.c_str(), "seed-busy %d %d", &messages, &images) == 2 && messages > 0 &&
            images >= 0) {
            const auto busy = seed_busy_channel(community, media, host, people, messages, images);
            std::cout << (busy ? "ok " + *busy : busy.error()) << std::endl;
            continue;
        }
        if (line == "huddle-admit") {
            const nlohmann::json joined = {{"type", "joined"},
                                           {"peer_index", 0},
                                           {"peers", {{{"peer_index", 0}, {"pubkey", person_key}}}}};
            relay.enqueue_audio(testing::AudioScript::admitting("demo-" + random_hex(8), joined.dump(),
                                                                {testing::AudioStep::follow_feed()}));
            std::cout << "ok" << std::endl;
            continue;
        }
        constexpr std::string_view store = "store-media ";
        const std::size_t path_at = line.find(' ', store.size());
        if (line.starts_with(store) && path_at != std::string::npos) {
            const std::string bytes = testing::read_file(line.substr(path_at + 1));
            const auto digest = text::hex_encode(
                crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
            media.add(digest,
                      testing::stored_media(bytes, line.substr(store.size(), path_at - store.size())));
            std::cout << "ok https://127.0.0.1:" << relay.port() << "/media/" << digest << " " << digest
                      << " " << bytes.size() << std::endl;
            continue;
        }
        constexpr std::string_view huddle_video = "huddle-video ";
        if (line.starts_with(huddle_video)) {
            relay.enqueue_for("/huddle-video/token",
                              testing::ScriptedReply::with_body(200, line.substr(huddle_video.size())));
            std::cout << "ok" << std::endl;
            continue;
        }
        constexpr std::string_view huddle_send = "huddle-send ";
        if (line.starts_with(huddle_send)) {
            relay.feed_audio(line.substr(huddle_send.size()));
            std::cout << "ok" << std::endl;
            continue;
        }
        constexpr std::string_view save = "save-media ";
        const std::size_t save_path_at = line.find(' ', save.size());
        if (line.starts_with(save) && save_path_at != std::string::npos) {
            const auto file =
                media.stored_file(std::string_view(line).substr(save.size(), save_path_at - save.size()));
            if (file) {
                testing::write_file(line.substr(save_path_at + 1), file->bytes);
            }
            std::cout << (file ? "ok " + file->content_type : std::string("missing")) << std::endl;
            continue;
        }
        constexpr std::string_view stored = "stored-size ";
        if (line.starts_with(stored)) {
            const auto size = media.stored_size(std::string_view(line).substr(stored.size()));
            std::cout << (size ? "ok " + std::to_string(*size) : std::string("missing")) << std::endl;
            continue;
        }
        if (line == "peers-down" || line == "peers-up" || line == "relay-down" || line == "relay-up") {
            const bool down = line.ends_with("-down");
            relay.set_down(down);
            if (line.starts_with("peers")) {
                accounts.relay().set_down(down);
            }
            std::cout << "ok" << std::endl;
            continue;
        }
        constexpr std::string_view refuse_page = "refuse-next-older-page ";
        if (line.starts_with(refuse_page)) {
            relay.refuse_next_older_page(line.substr(refuse_page.size()));
            std::cout << "ok" << std::endl;
            continue;
        }
        constexpr std::string_view refuse = "refuse-next-publish ";
        const std::size_t reason = line.find(' ', refuse.size());
        std::uint64_t kind = 0;
        const char* kind_end = line.data() + std::min(reason, line.size());
        if (line.starts_with(refuse) && reason != std::string::npos &&
            std::from_chars(line.data() + refuse.size(), kind_end, kind).ptr == kind_end) {
            relay.refuse_next_publish(line.substr(reason + 1), kind);
            std::cout << "ok" << std::endl;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
}

int run_demo_peers(const std::filesystem::path& folder, bool test_commands) {
    auto certificates = testing::make_test_certificates();
    if (!certificates) {
        std::cerr << certificates.error() << "\n";
        return 1;
    }
    auto accounts = testing::AccountServiceStandIn::start(*certificates);
    // Declared before the relay, whose responder reaches it, so that it outlives the relay.
    std::unique_ptr<testing::RelayMediaStore> media;
    auto relay = testing::TestRelay::start(*certificates);
    // Declared before its relay, whose responder reaches it.
    std::unique_ptr<testing::StaffApiStandIn> staff;
    auto staff_relay = testing::TestRelay::start(*certificates);
    if (!accounts || !relay || !staff_relay) {
        std::cerr << (!accounts ? accounts.error() : !relay ? relay.error() : staff_relay.error()) << "\n";
        return 1;
    }
    // A public name, as the core asks of a staff API; the window of a test maps it to loopback.
    const std::string staff_origin = "https://staff.zuvo.example:" + std::to_string((*staff_relay)->port());
    const std::string workflow_id = random_group_id();
    auto person = new_person("Demo Person");
    auto robin = new_person("Robin");
    auto sam = new_person("Sam");
    if (!person) {
        std::cerr << "The demo's keys could not be made\n";
        return 1;
    }
    const std::string host = "127.0.0.1:" + std::to_string((*relay)->port());
    media = std::make_unique<testing::RelayMediaStore>(host, person->key);
    testing::CommunityDescription description{"Zuvo Demo",
                                              "A community to try Zuvo in, on this computer only"};
    description.admin_api = staff_origin;
    description.further_routes = [workflow_id](const testing::RecordedRequest& request) {
        return testing::answer_workflow_runs(request, workflow_id, 45);
    };
    const std::filesystem::path projects = folder / "projects";
    auto community = CommunityRelayPeer::attach(**relay, std::move(description), media.get(), projects);
    if (!community || !robin || !sam) {
        std::cerr << "The demo's keys could not be made\n";
        return 1;
    }
    const auto channels = seed_community(**community, *person, {*robin, *sam});
    if (!channels) {
        std::cerr << channels.error() << "\n";
        return 1;
    }
    staff = testing::StaffApiStandIn::attach(
        **staff_relay,
        {.community_host = host,
         .community_id = random_group_id(),
         .members = {{person->key, person->name, "owner"}, {robin->key, robin->name}, {sam->key, sam->name}},
         .reported_message_id = random_hex(32),
         .reported_event_id = random_hex(32)});
    const auto project = seed_project(**relay, **community, projects, *robin, channels->at("general"));
    if (!project) {
        std::cerr << project.error() << "\n";
        return 1;
    }
    const std::string email = "demo@zuvo.test";
    // Made for this run and never kept: no built-in password.
    const std::string password = "demo-" + random_hex(6);
    testing::StandInAccount account;
    account.id = "acct-demo";
    account.email = email;
    account.password = password;
    account.display_name = person->name;
    account.public_key = person->key;
    account.secret_key = text::hex_encode(person->secret.bytes());
    account.communities.push_back(
        {{"host", host}, {"name", "Zuvo Demo"}, {"relay_url", "wss://" + host}, {"role", "member"}});
    (*accounts)->add_account(std::move(account));

    std::filesystem::create_directories(folder);
    testing::write_file(folder / "authority.pem", certificates->authority_pem);
    testing::write_file(folder / "server-certificate.pem", certificates->server_certificate_pem);
    const nlohmann::json peers = {
        {"accounts_origin", (*accounts)->origin()},
        {"relay_origin", "https://" + host},
        {"relay_websocket", "wss://" + host},
        {"email", email},
        {"person_key", person->key},
        {"staff_origin", staff_origin},
        {"workflow_id", workflow_id},
        {"others", {{"Robin", robin->key}, {"Sam", sam->key}}},
        {"channels", *channels},
        {"project", {{"owner", project->owner}, {"dtag", project->dtag}, {"head", project->head}}}};
    testing::write_file(folder / "peers.json", peers.dump(2) + "\n");
    std::cout << "Account service: " << (*accounts)->origin() << "\n"
              << "Community relay: https://" << host << " (wss://" << host << ")\n"
              << "Staff API: " << staff_origin << " (staff.zuvo.example is this computer)\n"
              << "Sign in as " << email << " with the password " << password << "\n"
              << (test_commands ? "Running until standard input ends.\n"
                                : "Running until interrupted (Ctrl+C).\n")
              << std::flush;

    if (test_commands) {
        follow_test_commands(**relay, *media, **accounts, **staff_relay, staff_origin, **community,
                             {&*person, &*robin, &*sam});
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
