// A hosted agent's media fetches and uploads against the loopback test relay: what is saved and
// where, what the relay receives, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/context/application_context.hpp"
#include "app/identity/identity_host.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/sha256_stream.hpp"
#include "core/json/writer.hpp"
#include "core/text/base64.hpp"
#include "core/text/byte_view.hpp"
#include "core/text/hex.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/app/dispatcher_fixture.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/owner_attestation.hpp"
#include "testing/process_environment.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::app_agents {
namespace {

using Json = nlohmann::json;
using zuvo::testing::ScriptedReply;

// call() builds its dispatcher from this table, so a command that a test names must have a row
// here.
constexpr auto media_command_table = std::to_array<dispatch::DispatcherCommand>({
    {"app_agent_list", dispatch::Execution::Asynchronous, nullptr, &app_agent_list},
    {"app_agent_media", dispatch::Execution::Asynchronous, nullptr, &app_agent_media},
    {"app_agent_port", dispatch::Execution::Asynchronous, nullptr, &app_agent_port},
    {"app_agent_upload", dispatch::Execution::Asynchronous, nullptr, &app_agent_upload},
});

// Media are named by the lower-case hex SHA-256 of their bytes, so the tests derive the name to
// fetch from the body they script.
std::string sha256_hex(std::string_view bytes) {
    return text::hex_encode(crypto::sha256(text::bytes_of(bytes)));
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// One hosted agent, a member of the loopback relay, with its key in a credential store in
// memory, a temporary folder of the test's own, and an agent client that trusts the relay.
class AgentMediaTest : public zuvo::testing::DispatcherTest {
protected:
    // The relay has to start first, because its port goes into the membership, the credential's
    // name and the expected URLs. The agent list and the key are then in place before any command
    // can look them up through the managed states.
    void SetUp() override {
        auto started = zuvo::testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        // One relay gets two spellings: the membership is recorded under the wss address, while
        // call() names the https origin, so finding the agent depends on the two being matched.
        community = "wss://127.0.0.1:" + std::to_string(relay->port());
        https_origin = "https://127.0.0.1:" + std::to_string(relay->port());

        const SecretBytes agent_secret(std::string(32, '\x21'));
        const SecretBytes owner_secret(std::string(32, '\x22'));
        agent_pubkey = *crypto::public_key_hex(agent_secret.bytes());
        membership.pubkey = agent_pubkey;
        membership.relay = community;
        membership.owner = *crypto::public_key_hex(owner_secret.bytes());
        // The attestation is kept as JSON text, and the tests expect that same text, unchanged, in
        // the x-auth-tag header.
        membership.auth =
            json::dump(Json(zuvo::testing::owner_attestation_parts(owner_secret, agent_pubkey)));
        membership.type = "assistant";
        membership.name = "Ada";
        std::filesystem::create_directories(storage_file.parent_path());
        ASSERT_TRUE(agent_controller::records::write_app_agents(storage_file, {membership}, false));
        // The credential's name is derived from the public key and the community, so it has to use
        // the same wss text as the membership; with the https origin the name would be built from
        // another address than the recorded one.
        credentials->seed(
            agent_controller::secret::agent_credential_services(context::application_identifier).current,
            "agent:" + agent_controller::config::membership_credential_id(agent_pubkey, community),
            text::hex_encode(agent_secret.bytes()));

        // All of the host's files lie in the temporary folder. The hosting record carries an error
        // where a folder would be, so a hosting claim would fail and not lock anything.
        m_states->manage(std::make_shared<AppAgentHost>(
            storage_file,
            AgentControllerInput{.agents_file = folder / "controller" / "agents.json",
                                 .legacy_library_folder = folder / "roaming"},
            std::make_shared<agent_controller::secret::AgentSecretStore>(credentials,
                                                                         context::application_identifier),
            std::make_shared<AgentHostingRecord>(std::unexpected(std::string("not used")), false)));
        // Starts from the app's own client options and adds only the relay's certificate
        // authority, so the requests run with the other settings the app uses.
        platform::net::HttpClientOptions options = agent_http_client_options();
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        m_states->manage(std::make_shared<AgentHttpClient>(
            [options] { return platform::net::HttpClient::create(options); }));
        // The identity made from 0x30 is the one port() names as owner. It is saved before the
        // host is rebuilt, and the managed state is made from that rebuilt host.
        identity.save_identity_text(zuvo::testing::IdentityFixture::nsec_of(0x30));
        identity.rebuild_host();
        m_states->manage(std::make_shared<identity::IdentityHost>(*identity.host));
    }

    // {"ok": answer} or {"err": text}.
    Json call(const std::string& command, Json payload) {
        // Agent and relay are filled in together, and only when the payload names no pubkey. A
        // payload with its own pubkey, such as the one from port(), goes out as it stands, while a
        // relay given without a pubkey would be overwritten.
        if (!payload.contains("pubkey")) {
            payload["pubkey"] = agent_pubkey;
            payload["relay"] = https_origin;
        }
        auto commands = dispatcher(media_command_table);
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto invocation = zuvo::testing::make_call(command, std::move(payload), page);
        EXPECT_TRUE(commands.route_invoke(invocation)) << command;
        const auto answers = answers_of(*page);
        // Anything but exactly one answer becomes a plain string, which equals no expected object
        // and contains no "ok", so a silent or repeated answer fails the test that asked.
        if (answers.size() != 1) {
            return "no answer";
        }
        const bool ok = answers[0].kind == platform::shell::AnswerKind::Success;
        return Json{{ok ? "ok" : "err", answers[0].value}};
    }
    Json fetch(const std::string& url) { return call("app_agent_media", {{"url", url}}); }

    // What the media folder holds, by name.
    std::vector<std::string> saved_names() const {
        // A folder that was never made gives an empty list, just like an empty one, so the refusal
        // tests need not tell them apart. Names are sorted because directory iteration has no
        // fixed order.
        std::vector<std::string> names;
        if (std::filesystem::exists(media_folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(media_folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::ranges::sort(names);
        return names;
    }

    zuvo::testing::TemporaryFolder folder;
    zuvo::testing::IdentityFixture identity;
    // Declared after folder, whose path it uses, and set before SetUp runs, so that media land
    // inside the test's own folder. Members are destroyed in reverse order, so the variable goes
    // before the folder does.
    zuvo::testing::ScopedEnvironmentVariable temporary{"TMPDIR", (folder / "tmp").string()};
    // Predicts the folder that the command makes below TMPDIR; the user id at its end has to agree
    // with the one the command uses.
    std::filesystem::path media_folder =
        folder / "tmp" / ("zuvo-agent-media-" + zuvo::testing::current_user_id_text());
    std::filesystem::path storage_file = folder / "agents" / "identities.json";
    // Shared between the fixture, which seeds the key, and the AgentSecretStore, which reads it,
    // so both see the same entries.
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    std::string community;
    std::string https_origin;
    std::string agent_pubkey;
    agent_controller::records::AppAgent membership;
};

TEST_F(AgentMediaTest, ABareNameIsFetchedFromTheAgentsCommunityUnderItsKeyAndSavedPrivately) {
    const std::string body = "\x89PNG small image";
    const std::string hash = sha256_hex(body);
    // The upper case and the parameter in this header must be gone from the answer's type, and the
    // .png extension must come from the normalized type.
    relay->enqueue(ScriptedReply::with_body(200, body, "IMAGE/PNG; charset=x"));
    const Json answer = fetch(hash);
    const std::string path = (media_folder / (hash + ".png")).string();
    EXPECT_EQ(answer, (Json{{"ok",
                             {{"path", path},
                              {"type", "image/png"},
                              {"size", body.size()},
                              {"data", text::base64_encode(text::bytes_of(body))}}}}));
    EXPECT_EQ(file_text(path), body);
    EXPECT_EQ(saved_names(), std::vector<std::string>{hash + ".png"});
    // The comparison is exact: the owner has every permission, and group and others have none.
    EXPECT_EQ(std::filesystem::status(media_folder).permissions(), std::filesystem::perms::owner_all);

    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/media/" + hash);
    EXPECT_EQ(requests[0].header("x-auth-tag"), membership.auth);
    const std::string authorization = requests[0].header("Authorization").value_or("");
    ASSERT_TRUE(authorization.starts_with("Nostr "));
    // None of these three characters may appear, because the token is base64 in its URL-safe
    // alphabet without padding. The decoding below then skips the six characters of "Nostr ".
    EXPECT_EQ(authorization.find_first_of("=+/"), std::string::npos);
    const auto decoded = text::base64_decode(std::string_view(authorization).substr(6),
                                             text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
    ASSERT_TRUE(decoded);
    const Json event = Json::parse(std::string(decoded->begin(), decoded->end()));
    EXPECT_EQ(event["kind"], 24242);
    EXPECT_EQ(event["pubkey"], agent_pubkey);
    EXPECT_EQ(event["content"], "Get media");
    // The server tag names host and port without a scheme. The second tag is counted here but not
    // compared.
    ASSERT_EQ(event["tags"].size(), 3u);
    EXPECT_EQ(event["tags"][0], Json::array({"t", "get"}));
    EXPECT_EQ(event["tags"][2], Json::array({"server", "127.0.0.1:" + std::to_string(relay->port())}));
}

TEST_F(AgentMediaTest, NamesTypesAndThumbnailsFollowTheAnswer) {
    const std::string body = "some bytes";
    const std::string hash = sha256_hex(body);
    struct Case {
        std::string url;
        ScriptedReply reply;
        std::string name;
        std::string type;
    };
    // This name is not the hash of the body served for it. A thumbnail has other bytes than the
    // image its name refers to, so the fetch must succeed without a matching hash.
    const std::string other(64, 'e');
    // A full URL and a bare hash both work. A bare hash stays bare for octet-stream, for an empty
    // type, which counts as octet-stream, and for svg+xml, while a name that already has an
    // extension keeps it: .bin stays .bin although the type is image/png.
    std::vector<Case> cases = {
        {https_origin + "/media/" + hash, ScriptedReply::with_body(200, body, "application/octet-stream"),
         hash, "application/octet-stream"},
        {hash, ScriptedReply::with_body(200, body, ""), hash, "application/octet-stream"},
        {hash, ScriptedReply::with_body(200, body, "image/svg+xml"), hash, "image/svg+xml"},
        {hash + ".bin", ScriptedReply::with_body(200, body, "image/png"), hash + ".bin", "image/png"},
        {other + ".thumb.jpg", ScriptedReply::with_body(200, body, "image/jpeg"), other + ".thumb.jpg",
         "image/jpeg"},
    };
    for (auto& entry : cases) {
        relay->enqueue(std::move(entry.reply));
        const Json answer = fetch(entry.url);
        ASSERT_TRUE(answer.contains("ok")) << entry.url << answer;
        EXPECT_EQ(answer["ok"]["path"], (media_folder / entry.name).string()) << entry.url;
        EXPECT_EQ(answer["ok"]["type"], entry.type) << entry.url;
        // Among these types only PNG and JPEG come back inline; SVG is an image type too, but is
        // only saved.
        EXPECT_EQ(answer["ok"].contains("data"), entry.type == "image/jpeg" || entry.type == "image/png")
            << entry.url;
    }
    EXPECT_EQ(relay->requests().back().target, "/media/" + other + ".thumb.jpg");
}

TEST_F(AgentMediaTest, AnImageIsHandedBackInlineUpTo3point75MiB) {
    // 3.75 MiB is 3.75 × 1,048,576 = 3,932,160 bytes, which base64 turns into exactly 5,242,880
    // characters. The limit counts raw bytes, and one byte more is still saved but comes back
    // without data.
    for (const std::size_t size : {3'932'160u, 3'932'161u}) {
        std::string body(size, '\0');
        for (std::size_t index = 0; index < size; ++index) {
            // The bytes repeat every 253 positions, which fits no power-of-two block, so a block
            // written in the wrong place would change the content.
            body[index] = static_cast<char>(index * 7 % 253);
        }
        const std::string hash = sha256_hex(body);
        relay->enqueue(ScriptedReply::with_body(200, body, "image/png"));
        const Json answer = fetch(hash + ".png");
        ASSERT_TRUE(answer.contains("ok")) << size;
        EXPECT_EQ(answer["ok"]["size"], size);
        EXPECT_EQ(answer["ok"]["path"], (media_folder / (hash + ".png")).string());
        EXPECT_EQ(answer["ok"].contains("data"), size == 3'932'160u) << size;
        if (answer["ok"].contains("data")) {
            EXPECT_EQ(answer["ok"]["data"], text::base64_encode(text::bytes_of(body)));
        }
    }
}

TEST_F(AgentMediaTest, FiveHundredMiBAreSavedAndOneByteMoreLeavesNoFile) {
    // 500 × 1,048,576 bytes, the largest size that is still saved.
    constexpr std::uint64_t largest = 524'288'000;
    const std::string pattern = "0123456789abcdefghijklmnopqrstuvwxyz!";
    // The expected hash is built piece by piece, so the test never holds the whole 500 MiB in
    // memory.
    crypto::Sha256Stream stream;
    std::string piece;
    // The pattern has 37 characters, and 28,340 of them make 1,048,580 bytes, the first whole
    // number of patterns to reach 1 MiB.
    while (piece.size() < 1'048'576) {
        piece += pattern;
    }
    // Whole patterns of the piece, so consecutive pieces continue the pattern.
    piece.resize(piece.size() / pattern.size() * pattern.size());
    std::uint64_t hashed = 0;
    while (hashed < largest) {
        // The last piece is cut to what remains: after 499 pieces of 1,048,580 bytes, 1,046,580
        // are left.
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), largest - hashed));
        stream.update(std::as_bytes(std::span(piece.data(), size)));
        hashed += size;
    }
    const std::string hash = text::hex_encode(stream.finish());

    relay->enqueue(ScriptedReply::generated_body(largest, pattern, "video/mp4"));
    const Json saved = fetch(hash + ".mp4");
    ASSERT_TRUE(saved.contains("ok")) << saved;
    EXPECT_EQ(saved["ok"]["size"], largest);
    const std::string path = saved["ok"]["path"];
    EXPECT_EQ(std::filesystem::file_size(path), largest);
    // Hashes the file on disk with a separate program, so the check does not lean on the app's own
    // hashing. The first 64 characters of its output are the digest, and the file name follows.
    EXPECT_EQ(zuvo::testing::command_output("sha256sum '" + path + "'").substr(0, 64), hash);

    // The first file has to go, or the check for an empty folder at the end would find it.
    std::filesystem::remove(path);
    // A body one byte longer also no longer matches the hash, so the expected text shows that the
    // size limit is what gets reported.
    relay->enqueue(ScriptedReply::generated_body(largest + 1, pattern, "video/mp4"));
    EXPECT_EQ(fetch(hash + ".mp4"), (Json{{"err", "Media over 500 MiB cannot be saved"}}));
    EXPECT_TRUE(saved_names().empty());
}

TEST_F(AgentMediaTest, RefusalsAndWrongBodiesLeaveNothingBehind) {
    const std::string hash(64, 'a');
    const std::string body = "not what was asked for";
    struct Case {
        std::string url;
        std::optional<ScriptedReply> reply;
        std::string text;
    };
    // Rows with a reply reach the relay; rows without one must be refused from the URL alone:
    // another host, an upper-case hash, a nine-letter extension, a query and an extra path
    // segment. The relay's own message is passed on when it can be used, but an empty body or one
    // with a message of 65,536 characters falls back to the status.
    std::vector<Case> cases = {
        {hash, ScriptedReply::with_body(200, body, "image/png"), "Media did not match its SHA-256"},
        {hash, ScriptedReply::with_body(404, R"({"message":"gone"})"), "The zuvo refused the media: gone"},
        {hash, ScriptedReply::with_body(404, ""), "The zuvo refused the media: status 404"},
        {hash, ScriptedReply::with_body(404, R"({"message":")" + std::string(65'536, 'x') + R"("})"),
         "The zuvo refused the media: status 404"},
        {hash, ScriptedReply::cut_midway(std::string(100'000, 'x'), 50'000), "Agent media request failed"},
        {"https://elsewhere.example/media/" + hash, std::nullopt, "Agents fetch only their zuvo's media"},
        {std::string(64, 'A'), std::nullopt, "Agents fetch only their zuvo's media"},
        {hash + ".abcdefghi", std::nullopt, "Agents fetch only their zuvo's media"},
        {hash + "?size=1", std::nullopt, "Agents fetch only their zuvo's media"},
        {https_origin + "/media/" + hash + "/x", std::nullopt, "Agents fetch only their zuvo's media"},
    };
    // Counts only the cases that may reach the relay. Equality at the end proves that the refused
    // URLs sent nothing, which their error text alone would not show.
    std::size_t sent = 0;
    for (auto& entry : cases) {
        if (entry.reply) {
            relay->enqueue(std::move(*entry.reply));
            ++sent;
        }
        EXPECT_EQ(fetch(entry.url), (Json{{"err", entry.text}})) << entry.url.substr(0, 100);
        // Checked after each case, so a leftover is pinned to the URL that caused it.
        EXPECT_TRUE(saved_names().empty()) << entry.url.substr(0, 100);
    }
    EXPECT_EQ(relay->requests().size(), sent);
}

TEST_F(AgentMediaTest, AFolderSomeoneElsePlantedIsNotUsed) {
    std::filesystem::create_directories(folder / "tmp");
    std::filesystem::create_directory(folder / "planted");
    // The link sits exactly where the command expects its own folder and leads to a real, writable
    // one. Following it would work, so only a check of the folder itself can refuse it.
    std::filesystem::create_directory_symlink(folder / "planted", media_folder);
    const std::string body = "bytes";
    // The body is good and matches its hash, which leaves the folder as the only reason to fail.
    relay->enqueue(ScriptedReply::with_body(200, body, "image/png"));
    EXPECT_EQ(fetch(sha256_hex(body)), (Json{{"err", "Media storage unavailable"}}));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "planted"));
}

TEST_F(AgentMediaTest, AnUploadSendsTheDecodedBytesUnderTheAgentsKey) {
    // The length is given because the text starts with a null byte, which would otherwise end it
    // at once; with 0xff it also shows that the upload is binary, not text.
    const std::string bytes = std::string("\x00\xff hello \x10", 10);
    // The spaces around the JSON must not disturb its parsing, and the returned URL may name
    // another host than the relay.
    relay->enqueue(ScriptedReply::with_body(200, R"( {"url":"https://cdn.example/a","size":10} )"));
    const Json answer = call("app_agent_upload", {{"data", text::base64_encode(text::bytes_of(bytes))},
                                                  {"mime", "text/plain; charset=x"}});
    EXPECT_EQ(answer, (Json{{"ok", {{"url", "https://cdn.example/a"}, {"size", 10}}}}));

    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/upload");
    EXPECT_EQ(requests[0].body, bytes);
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain");
    EXPECT_EQ(requests[0].header("X-SHA-256"), sha256_hex(bytes));
    EXPECT_EQ(requests[0].header("x-auth-tag"), membership.auth);
    const std::string authorization = requests[0].header("Authorization").value_or("");
    ASSERT_TRUE(authorization.starts_with("Nostr "));
    EXPECT_EQ(authorization.find_first_of("=+/"), std::string::npos);
    const auto decoded = text::base64_decode(std::string_view(authorization).substr(6),
                                             text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
    ASSERT_TRUE(decoded);
    const Json event = Json::parse(std::string(decoded->begin(), decoded->end()));
    EXPECT_EQ(event["content"], "Upload file");
    // The signed event carries the hash of the decoded bytes, the same value as the X-SHA-256
    // header, which ties the authorization to this one body.
    EXPECT_EQ(event["tags"][1], Json::array({"x", sha256_hex(bytes)}));
}

TEST_F(AgentMediaTest, UploadTextsAreCheckedInOrderBeforeAnythingIsSent) {
    // The first two rows are wrong in two ways, which fixes the order: type before size, size
    // before decoding. The last three are near misses of "QUI=", which decodes to "AB": one lacks
    // its padding, one has leftover bits that are not zero, and one ends in a space.
    const std::pair<Json, std::string> refused[] = {
        {{{"data", "!!!"}, {"mime", "png"}}, "Invalid upload type"},
        {{{"data", std::string(69'905'069, '!')}, {"mime", "image/png"}}, "Agents upload files up to 50 MB"},
        {{{"data", "QUI"}, {"mime", "image/png"}}, "Invalid upload data"},
        {{{"data", "QU=="}, {"mime", "image/png"}}, "Invalid upload data"},
        {{{"data", "QUI= "}, {"mime", "image/png"}}, "Invalid upload data"},
    };
    for (const auto& [payload, text] : refused) {
        EXPECT_EQ(call("app_agent_upload", payload), (Json{{"err", text}})) << text;
    }
    EXPECT_TRUE(relay->requests().empty());

    // The longest text passes its check and its 52,428,801 bytes reach the relay.
    relay->enqueue(ScriptedReply::with_body(200, R"({"url":"https://cdn.example/big"})"));
    // 50 MiB is 52,428,800 bytes, which takes 17,476,267 groups of four characters, or 69,905,068.
    // The limit is on that text length, and here the last group has no padding and holds three
    // bytes where 50 MiB needs two, hence one byte more.
    const Json answer =
        call("app_agent_upload", {{"data", std::string(69'905'068, 'A')}, {"mime", "image/png"}});
    EXPECT_EQ(answer, (Json{{"ok", {{"url", "https://cdn.example/big"}}}}));
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.size(), 52'428'801u);
}

// An agent of the older installed build whose picture is a data URI, ported into the relay's
// community by the signed-in owner.
class PortedPictureTest : public AgentMediaTest {
protected:
    // Writes the store below the roaming folder that SetUp names as the legacy library folder. The
    // public key and the secret key must come from the same byte, 0x23, to belong together. Each
    // call replaces the file.
    void keep_older_agent(const std::string& picture) {
        const auto store = folder / "roaming" /
                           (std::string(context::application_identifier) + ".no-legacy") / "agents" /
                           "managed-agents.json";
        std::filesystem::create_directories(store.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before port() can read it.
        std::ofstream(store) << Json::array(
                                    {{{"pubkey", ported},
                                      {"name", "Cy"},
                                      {"private_key_nsec", zuvo::testing::IdentityFixture::nsec_of(0x23)},
                                      {"avatar_url", picture}}})
                                    .dump();
    }
    Json port() {
        return call("app_agent_port", {{"source", "installed"},
                                       {"pubkey", ported},
                                       {"destination", https_origin},
                                       {"owner", zuvo::testing::IdentityFixture::public_key_of(0x30)},
                                       {"agentType", "assistant"}});
    }
    // Tells three cases apart: nullopt when the agent is not listed, a null Json when it is listed
    // without a picture, and otherwise the picture. Comparing with Json() therefore also proves
    // that the agent is there.
    std::optional<Json> listed_picture() {
        const Json listed = call("app_agent_list", Json::object());
        for (const auto& agent : listed["ok"]) {
            if (agent["pubkey"] == ported) {
                return agent.value("picture", Json());
            }
        }
        return std::nullopt;
    }

    const std::string ported = zuvo::testing::IdentityFixture::public_key_of(0x23);
    // Eight bytes of PNG signature followed by eight of plain text, 16 in all; no decodable image
    // is needed.
    const std::string image = std::string("\x89PNG\r\n\x1a\n picture", 16);
};

TEST_F(PortedPictureTest, APngPictureIsUploadedToTheNewCommunityAndBecomesThePicture) {
    keep_older_agent("data:image/png;base64," + text::base64_encode(text::bytes_of(image)));
    relay->enqueue(ScriptedReply::with_body(200, R"({"url":"https://cdn.example/cy.png"})"));
    const Json answer = port();
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"]["agent"]["picture"], "https://cdn.example/cy.png");
    // The destination was given as the https origin, but the agent is recorded under the wss form.
    EXPECT_EQ(answer["ok"]["agent"]["relay"], community);
    EXPECT_EQ(answer["ok"]["carry"], Json::object());
    EXPECT_FALSE(answer["ok"].contains("notes"));
    EXPECT_EQ(listed_picture(), Json("https://cdn.example/cy.png"));

    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/upload");
    EXPECT_EQ(requests[0].body, image);
    EXPECT_EQ(requests[0].header("Content-Type"), "image/png");
}

TEST_F(PortedPictureTest, APictureThatDoesNotComeOverLeavesTheAgentWithANote) {
    const std::string picture = "data:image/png;base64," + text::base64_encode(text::bytes_of(image));
    // The upload can fail in two ways: the relay refuses it, or it accepts but its answer has no
    // "url" member.
    const std::pair<ScriptedReply, std::string> failures[] = {
        {ScriptedReply::with_body(500, R"({"message":"nope"})"), "The zuvo refused the upload: nope"},
        {ScriptedReply::with_body(200, R"({"link":"https://cdn.example/cy.png"})"), "Upload returned no URL"},
    };
    for (const auto& [reply, text] : failures) {
        // Writes the list back to the one original membership, so the agent ported in the previous
        // round is gone and each round ports it afresh.
        ASSERT_TRUE(agent_controller::records::write_app_agents(storage_file, {membership}, false));
        keep_older_agent(picture);
        relay->enqueue(reply);
        ::testing::internal::CaptureStderr();
        const Json answer = port();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Imported agent picture was not saved: " + text + "\n");
        // A lost picture does not fail the port: the cause goes only to stderr, while the page
        // gets a success with a note.
        ASSERT_TRUE(answer.contains("ok")) << answer;
        EXPECT_FALSE(answer["ok"]["agent"].contains("picture"));
        EXPECT_EQ(answer["ok"]["notes"], Json::array({"Cy came over without its picture."}));
        EXPECT_EQ(listed_picture(), Json());
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
