/*
 * Drives a running demo from standard input: a loop reads a line, tries it against one command
 * after another, acts on the relay, media store or account service it was given, and answers on
 * standard output. A recognised command answers and goes on to the next line, so the answer for an
 * unknown one stands at the very end of the chain. Answers end in std::endl, whose flush lets a
 * test at the other end of a pipe see them before it sends its next command. Nothing is kept
 * between lines here; lasting effects live in the objects passed by reference.
 */
#include "testing/demo/test_commands.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"
#include "testing/demo/demo_seeds.hpp"
#include "testing/relay/audio_script.hpp"
#include "testing/test_files.hpp"

namespace zuvo::testing::demo {

// Blocks the calling thread until standard input ends. `people` needs at least one entry, since
// the first is read before any command arrives, and that person must outlive the call because the
// key is held by reference.
void follow_test_commands(TestRelay& relay, RelayMediaStore& media, AccountServiceStandIn& accounts,
                          const TestRelay& staff, const std::string& staff_origin,
                          CommunityRelayPeer& community, const std::vector<const DemoPerson*>& people) {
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
            // Without an indent dump() writes no line breaks of its own, and it escapes those
            // inside a body, so a test can read the array with a single line read.
            std::cout << "ok " << requests.dump() << std::endl;
            continue;
        }
        int messages = 0;
        int images = 0;
        // Both numbers must convert and be in range. "seed-busy 0 3" converts but fails the
        // message count, matches nothing further down and ends as an unknown command.
        if (std::sscanf(line.c_str(), "seed-busy %d %d", &messages, &images) == 2 && messages > 0 &&
            images >= 0) {
            const auto busy = seed_busy_channel(community, media, host, people, messages, images);
            std::cout << (busy ? "ok " + *busy : busy.error()) << std::endl;
            continue;
        }
        if (line == "huddle-admit") {
            // The extra braces around the peer make "peers" an array of one object instead of an
            // object.
            const nlohmann::json joined = {{"type", "joined"},
                                           {"peer_index", 0},
                                           {"peers", {{{"peer_index", 0}, {"pubkey", person_key}}}}};
            // The script's one step follows the feed, which huddle-send fills through feed_audio.
            relay.enqueue_audio(
                AudioScript::admitting("demo-" + random_hex(8), joined.dump(), {AudioStep::follow_feed()}));
            std::cout << "ok" << std::endl;
            continue;
        }
        constexpr std::string_view store = "store-media ";
        // Splitting at the first space after the content type lets the path itself contain spaces.
        const std::size_t path_at = line.find(' ', store.size());
        if (line.starts_with(store) && path_at != std::string::npos) {
            const std::string bytes = read_file(line.substr(path_at + 1));
            // The digest is both the store's key and the end of the URL, so storing the same bytes
            // twice gives the same address.
            const auto digest = text::hex_encode(
                crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
            media.add(digest, stored_media(bytes, line.substr(store.size(), path_at - store.size())));
            std::cout << "ok https://127.0.0.1:" << relay.port() << "/media/" << digest << " " << digest
                      << " " << bytes.size() << std::endl;
            continue;
        }
        constexpr std::string_view huddle_video = "huddle-video ";
        // The rest of the line becomes the reply body unparsed, so a test can also send malformed
        // JSON.
        if (line.starts_with(huddle_video)) {
            relay.enqueue_for("/huddle-video/token",
                              ScriptedReply::with_body(200, line.substr(huddle_video.size())));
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
            // The file is written before the answer goes out, so a test may open it as soon as it
            // reads "ok". An unknown digest writes nothing.
            if (file) {
                write_file(line.substr(save_path_at + 1), file->bytes);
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
        // Without a reason `reason` is npos, and min keeps the pointer at the end of the line.
        const char* kind_end = line.data() + std::min(reason, line.size());
        // The prefix is tested first, so the number is parsed only when the line is long enough.
        // Parsing must stop exactly at the space: "refuse-next-publish 9 rate limited" gives kind
        // 9 and the reason "rate limited", while "9x" stops at the x and is unknown.
        if (line.starts_with(refuse) && reason != std::string::npos &&
            std::from_chars(line.data() + refuse.size(), kind_end, kind).ptr == kind_end) {
            relay.refuse_next_publish(line.substr(reason + 1), kind);
            std::cout << "ok" << std::endl;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
}

}  // namespace zuvo::testing::demo
