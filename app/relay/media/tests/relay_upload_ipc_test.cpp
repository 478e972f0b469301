// `relay_upload` through the headless test host as a child, after the chunks of a real intake,
// against the loopback test relay, with Debian's ffmpeg or stand-ins for it first on PATH.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "core/text/base64.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/eventually.hpp"
#include "testing/ipc_session.hpp"
#include "testing/node_judge.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media::relay_upload_ipc {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScriptedReply;

// Value 131 * index + 7 modulo the prime 251 repeats only after 251 bytes: 7, 138, 18 and so on.
// As 65,536 is 25 more than a multiple of 251, the second 64 KiB piece starts at another point of
// the pattern, so swapped or repeated pieces change the content.
std::string file_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>((index * 131 + 7) % 251);
    }
    return bytes;
}

// Chunk bodies travel inside a JSON message, which cannot hold arbitrary bytes, so they are sent
// as base64 text.
std::string base64_of(const std::string& bytes) {
    return text::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A test host of its own that trusts the test relay, with stand-ins first on its PATH.
class RelayUploadSession {
public:
    // A constructor cannot use the ASSERT macros, so a relay that fails to start is recorded as a
    // failure and `session` stays null. Each test therefore checks `session` before it uses
    // anything else.
    RelayUploadSession() {
        auto started = testing::TestRelay::start();
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        relay = std::move(*started);
        std::filesystem::create_directories(bin);
        platform::Environment environment = testing::private_zuvo_environment(folder.path());
        // The environment must be complete before the session starts, because the child receives
        // it then. `bin` is still empty at that point, so a search for ffmpeg falls through to the
        // rest of PATH until `stand_in` writes a script there.
        environment["PATH"] = bin.string() + ":" + environment["PATH"];
        environment["ZUVO_TEST_RELAY_AUTHORITY"] = relay->certificate_authority_pem();
        session = std::make_unique<testing::IpcSession>(testing::ipc_test_host_program(),
                                                        std::vector<std::string>{}, environment);
    }

    // Sends the message and waits up to 60 seconds for the answer with the same callback number. A
    // success is unwrapped to its payload, while an error stays inside {"err": ...}, so an error
    // text cannot pass for a successful string. A timeout becomes the string "no answer", which
    // then shows up in the failed comparison.
    json answer(const json& message) {
        session->send(message);
        const auto answered = session->answer(message["callback"].get<std::uint64_t>(), 60s);
        return answered ? (answered->contains("ok") ? (*answered)["ok"] : json{{"err", (*answered)["err"]}})
                        : json("no answer");
    }
    json call(const std::string& command, const json& payload) {
        return answer({{"cmd", command}, {"callback", next_callback++}, {"payload", payload}});
    }
    // Opens an intake of the whole file and sends it in pieces of 64 KiB.
    void spool(const std::string& id, const std::string& bytes,
               std::optional<std::size_t> declared = std::nullopt) {
        // `declared` lets a test announce another size than it sends, for an upload that stays
        // incomplete. ASSERT_EQ returns from this helper alone; the calling test carries on after
        // the recorded failure.
        ASSERT_EQ(call("relay_upload_begin", {{"id", id}, {"size", declared.value_or(bytes.size())}}),
                  json(nullptr));
        // 70,000 bytes go out as 65,536 at offset 0 and 4,464 at offset 65,536. Each piece is
        // answered before the next one is sent, which keeps the offsets in order. Empty `bytes`
        // send no chunk at all.
        for (std::size_t offset = 0; offset < bytes.size(); offset += 65'536) {
            const json headers = {{"x-zuvo-upload-id", id}, {"x-zuvo-upload-offset", std::to_string(offset)}};
            ASSERT_EQ(
                answer({{"cmd", "relay_upload_chunk"},
                        {"callback", next_callback++},
                        {"raw", {{"headers", headers}, {"body", base64_of(bytes.substr(offset, 65'536))}}}}),
                json(nullptr));
        }
    }
    // Builds the message without sending it, so a test can start several uploads and collect their
    // answers later by callback number. The body is empty because the file's bytes are already in
    // the spool.
    json upload_message(const json& headers) {
        return {{"cmd", "relay_upload"},
                {"callback", next_callback++},
                {"raw", {{"headers", headers}, {"body", ""}}}};
    }
    json upload_headers(const std::string& id) const {
        std::string origin = relay->origin();
        origin.pop_back();
        return {{"x-zuvo-upload-id", id}, {"x-zuvo-community", origin}};
    }
    json upload(const json& headers) { return answer(upload_message(headers)); }

    // A stand-in "ffmpeg" that claims version 8, notes its process id and then runs `body`.
    void stand_in(const std::string& body) const {
        testing::write_file(bin / "ffmpeg",
                            "#!/bin/sh\n"
                            "if [ \"$1\" = -version ]; then echo 'ffmpeg version 8.0'; exit 0; fi\n"
                            "echo $$ >> '" +
                                (folder / "pids").string() + "'\n" + body + "\n");
        // The script needs the execute permission to be started as a program from PATH.
        std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
    }
    // Waits until `count` stand-ins have started and gives their process ids.
    std::vector<int> started_stand_ins(std::size_t count) const {
        // Polls the id file up to 1,000 times with 10 ms between tries, so it gives up after about
        // ten seconds. The result is then empty, and callers must check its size before relying on
        // the ids.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::vector<int> pids;
            std::istringstream lines(testing::read_file(folder / "pids"));
            for (int pid = 0; lines >> pid;) {
                pids.push_back(pid);
            }
            if (pids.size() >= count) {
                return pids;
            }
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }

    // Every file or folder below the spool root's instance folders.
    std::vector<std::filesystem::path> spooled() const {
        std::vector<std::filesystem::path> found;
        const auto cache = folder / "home" / ".cache";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(cache)) {
            // The path parts are counted relative to the cache folder. An instance folder such as
            // app/upload-spools/upload-x has three parts and is left out, while anything inside it
            // has four or more and is listed.
            const auto relative = entry.path().lexically_relative(cache);
            // Below <cache>/<application>/upload-spools/<instance>/, the ownership lock aside.
            if (std::distance(relative.begin(), relative.end()) > 3 && relative.filename() != "ownership") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // The order of these members matters. `bin` is built from `folder`, and destruction runs
    // backwards, so the session goes before the relay it talks to and the temporary folder goes
    // last.
    testing::TemporaryFolder folder;
    std::filesystem::path bin = folder / "bin";
    std::unique_ptr<testing::TestRelay> relay;
    std::unique_ptr<testing::IpcSession> session;
    // Each message takes the next number, so an answer that arrives late cannot be mistaken for
    // the answer to another call.
    std::uint64_t next_callback = 1;
};

// Only the test that signs an upload uses this fixture. The other two never restore an identity,
// as their uploads all end before a request is made.
class RelayUploadIpcTest : public testing::IdentityEntryTest {};

TEST_F(RelayUploadIpcTest, AChunkedFileReachesTheRelayWithItsHashAuthorisationAndProgress) {
    // The key has to be in the secret store before `identity_restore` is called below. The same
    // key number, 1, gives the public key expected there and in the signed event.
    ASSERT_TRUE(testing::secret_tool_store(identity::identity_credential_service(), "human",
                                           testing::IdentityFixture::nsec_of(1)));
    RelayUploadSession zuvo;
    ASSERT_TRUE(zuvo.session);
    ASSERT_EQ(zuvo.call("identity_restore", json::object()), testing::IdentityFixture::public_key_of(1));
    // 70,000 bytes need two chunks and give two different progress values: 65,536 is 93 percent of
    // the total, and the full size is 100.
    const std::string bytes = file_bytes(70'000);
    testing::write_file(zuvo.folder / "file", bytes);
    // The expected hash comes from the separate sha256sum program, not from the code under test.
    // It prints 64 hexadecimal digits before the file name, so the first 64 characters are kept.
    const std::string sha256 =
        testing::command_output("sha256sum '" + (zuvo.folder / "file").string() + "'").substr(0, 64);

    zuvo.spool("file-1", bytes);
    const std::string relay_body = R"({"url":"https://relay.example/media/)" + sha256 + R"(","size":70000})";
    zuvo.relay->enqueue(ScriptedReply::with_body(201, relay_body));
    json headers = zuvo.upload_headers("file-1");
    // The number after the colon is the channel on which the progress events are awaited below.
    headers["x-zuvo-upload-progress"] = "__CHANNEL__:7";
    headers["x-zuvo-content-type"] = "image";
    EXPECT_EQ(
        zuvo.upload(headers),
        (json{{"status", 201}, {"headers", {{"content-type", "application/json"}}}, {"body", relay_body}}));
    EXPECT_EQ(zuvo.session->event(7, 5s), (json{{"sent", 65'536}, {"total", 70'000}}));
    EXPECT_EQ(zuvo.session->event(7, 5s), (json{{"sent", 70'000}, {"total", 70'000}}));
    // A short wait shows that no third event follows the one for the full size.
    EXPECT_EQ(zuvo.session->event(7, 200ms), std::nullopt);

    const auto requests = zuvo.relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& put = requests[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/upload");
    EXPECT_EQ(put.header("Content-Length"), "70000");
    EXPECT_EQ(put.header("X-SHA-256"), sha256);
    // The bare word "image" given in x-zuvo-content-type does not reach the relay; the generic
    // type is sent instead.
    EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(put.body, bytes);
    const std::string authorization = put.header("Authorization").value_or("");
    ASSERT_TRUE(authorization.starts_with("Nostr "));
    // The scheme and its space take six characters; the rest is the base64 form of the signed
    // event.
    const auto decoded = text::base64_decode(authorization.substr(6));
    ASSERT_TRUE(decoded);
    const json event = json::parse(std::string(decoded->begin(), decoded->end()));
    // The event is also checked by a separate Node script, so a mistake shared by the code under
    // test and this test's own reading of the JSON would not go unnoticed.
    EXPECT_EQ(testing::run_node_judge("events.mjs", {"check " + event.dump()}),
              std::vector<std::string>{"ok"});
    EXPECT_EQ(event["kind"], 24242);
    EXPECT_EQ(event["pubkey"], testing::IdentityFixture::public_key_of(1));
    EXPECT_EQ(event["content"], "Upload attachment");
    // The expected expiry is worked out from the event's own creation time, so the check does not
    // depend on the clock of the test. Tag values are strings, hence the conversion.
    const std::string expiration = std::to_string(event["created_at"].get<std::uint64_t>() + 60);
    EXPECT_EQ(event["tags"],
              json::array({json::array({"x", sha256}), json::array({"t", "upload"}),
                           json::array({"server", "127.0.0.1:" + std::to_string(zuvo.relay->port())}),
                           json::array({"expiration", expiration})}));

    // The upload is over: a second call finds nothing, and nothing is left on disk.
    EXPECT_EQ(zuvo.upload(zuvo.upload_headers("file-1")), (json{{"err", "Upload cancelled"}}));
    // Spools are dropped on the blocking pool, after the answer.
    EXPECT_TRUE(testing::eventually([&] { return zuvo.spooled().empty(); }));

    // The relay's own refusals come back as answers.
    for (const std::uint16_t status : {413, 500}) {
        // Each status gets an id and a spool of its own, since an upload uses up its intake even
        // when the relay refuses it.
        const std::string id = "refused-" + std::to_string(status);
        zuvo.spool(id, bytes.substr(0, 10));
        zuvo.relay->enqueue(ScriptedReply::with_body(status, R"({"error":"no"})"));
        json refused = zuvo.upload(zuvo.upload_headers(id));
        EXPECT_EQ(refused["status"], status);
        EXPECT_EQ(refused["body"], R"({"error":"no"})");
    }

    // Debian's ffmpeg 5.1 cannot prepare images; the relay is not contacted.
    if (testing::command_status("command -v ffmpeg >/dev/null") == 0) {
        zuvo.spool("picture", bytes.substr(0, 100));
        json picture = zuvo.upload_headers("picture");
        picture["x-zuvo-preparation"] = "image:mov";
        EXPECT_EQ(zuvo.upload(picture),
                  (json{{"status", 503}, {"headers", json::object()}, {"body", R"({"code":"ffmpeg"})"}}));
        // The three requests are the first upload and the two refused ones; the picture added
        // none.
        EXPECT_EQ(zuvo.relay->requests().size(), 3u);

        // With an ffmpeg that claims version 8, the prepared JPEG is what is hashed and sent.
        const auto frame = zuvo.folder / "frame.mov";
        // Makes a single PNG frame inside a MOV container, the form that the key "image:mov"
        // names, with the ffmpeg found by the test itself.
        ASSERT_EQ(testing::command_status(
                      "ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames:v 1 -c:v png -f mov '" +
                      frame.string() + "'"),
                  0);
        const std::string real = testing::command_output("command -v ffmpeg");
        zuvo.stand_in("exec '" + real.substr(0, real.size() - 1) + "' \"$@\"");
        zuvo.spool("frame", testing::read_file(frame));
        picture = zuvo.upload_headers("frame");
        picture["x-zuvo-preparation"] = "image:mov";
        // The declared type is deliberately PNG: the request must carry the type of the prepared
        // file, which is JPEG.
        picture["x-zuvo-content-type"] = "image/png";
        // No reply was queued for this request, so 200 is the test relay's own default answer.
        EXPECT_EQ(zuvo.upload(picture)["status"], 200);
        const auto sent = zuvo.relay->requests().back();
        EXPECT_EQ(sent.header("Content-Type"), "image/jpeg");
        // These three bytes open every JPEG file.
        EXPECT_TRUE(sent.body.starts_with("\xff\xd8\xff"));
        EXPECT_EQ(sent.header("Content-Length"), std::to_string(sent.body.size()));
        testing::write_file(zuvo.folder / "sent.jpg", sent.body);
        EXPECT_EQ(
            sent.header("X-SHA-256"),
            testing::command_output("sha256sum '" + (zuvo.folder / "sent.jpg").string() + "'").substr(0, 64));
    }
    // Spools are dropped on the blocking pool, after the answer.
    EXPECT_TRUE(testing::eventually([&] { return zuvo.spooled().empty(); }));
}

// Two preparations that do not finish by themselves fill the capacity, so a third is refused with
// 429. One is then ended by a repeated upload call and the other by a cancel, and both must take
// their child processes with them.
TEST(RelayUploadPreparationIpcTest, CapacityCancelsAndASecondCallForARunningUpload) {
    RelayUploadSession zuvo;
    ASSERT_TRUE(zuvo.session);
    zuvo.stand_in("sleep 60");
    for (const char* id : {"first", "second", "third"}) {
        zuvo.spool(id, file_bytes(1000));
    }
    const auto prepared = [&zuvo](const std::string& id, const std::string& key) {
        json headers = zuvo.upload_headers(id);
        headers["x-zuvo-preparation"] = key;
        return zuvo.upload_message(headers);
    };
    const json first = prepared("first", "video:mov");
    const json second = prepared("second", "voice:wav");
    zuvo.session->send(first);
    zuvo.session->send(second);
    // Seeing both process ids proves that both places are taken. Without this wait the third
    // upload could get in before one of them.
    const std::vector<int> pids = zuvo.started_stand_ins(2);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(zuvo.answer(prepared("third", "video:avi")),
              (json{{"status", 429}, {"headers", json::object()}, {"body", R"({"code":"capacity"})"}}));

    // A second call for a running upload finishes the first one's registry entry: both end.
    EXPECT_EQ(zuvo.upload(zuvo.upload_headers("first")), (json{{"err", "Upload cancelled"}}));
    const auto first_answer = zuvo.session->answer(first["callback"].get<std::uint64_t>(), 5s);
    // If no answer came in time, `value_or` gives a null value whose "err" is null too, so the
    // comparison fails instead of reading an empty optional.
    EXPECT_EQ(first_answer.value_or(json())["err"], "Upload cancelled");

    EXPECT_EQ(zuvo.call("relay_upload_cancel", {{"id", "second"}}), json(nullptr));
    const auto second_answer = zuvo.session->answer(second["callback"].get<std::uint64_t>(), 5s);
    EXPECT_EQ(second_answer.value_or(json())["err"], "Upload cancelled");
    // There is no waiting here: the processes must already be gone once the answers have arrived.
    for (const int pid : pids) {
        EXPECT_FALSE(testing::process_exists(pid)) << pid;
    }
    // Spools are dropped on the blocking pool, after the answer.
    EXPECT_TRUE(testing::eventually([&] { return zuvo.spooled().empty(); }));
    EXPECT_TRUE(zuvo.relay->requests().empty());
}

TEST(RelayUploadPreparationIpcTest, HeadersSpoolsAndKeysAnswerBeforeTheRelayIsContacted) {
    RelayUploadSession zuvo;
    ASSERT_TRUE(zuvo.session);
    zuvo.spool("kept", "0123456789");
    // This listing is the baseline. A rejected id must not touch the waiting intake, and at the
    // end of the test it must still be the only one on disk.
    const auto kept = zuvo.spooled();
    // The ids are one of 65 characters, two with a character that is not accepted, and null, which
    // stands for a message without the header.
    for (const json& id : {json(std::string(65, 'a')), json("a_b"), json("a.b"), json(nullptr)}) {
        json headers = zuvo.upload_headers("kept");
        headers.erase("x-zuvo-upload-id");
        if (!id.is_null()) {
            headers["x-zuvo-upload-id"] = id;
        }
        EXPECT_EQ(zuvo.upload(headers), (json{{"err", "Invalid upload ID"}})) << id;
    }
    EXPECT_EQ(zuvo.spooled(), kept);

    // Local refusals have the same shape as relay answers, but with empty headers. For example,
    // `local(400, "video")` has the body {"code":"video"}.
    const auto local = [](std::uint16_t status, const std::string& code) {
        return json{
            {"status", status}, {"headers", json::object()}, {"body", R"({"code":")" + code + R"("})"}};
    };
    // `headers` holds changes to the normal upload headers, where null removes one. The case with
    // the unreadable progress header also removes the community: getting the origin error instead
    // of the channel error shows that the progress header was passed over.
    const struct {
        const char* name;
        json headers;
        json answer;
    } cases[] = {
        {"a progress header of another form",
         {{"x-zuvo-upload-progress", "__CHANNEL__:abc"}},
         {{"err", "Invalid upload progress channel"}}},
        {"a progress header that is not visible ASCII is ignored",
         {{"x-zuvo-upload-progress", "__CHANNEL__:Ã¿"}, {"x-zuvo-community", nullptr}},
         {{"err", "Invalid relay origin"}}},
        {"no community", {{"x-zuvo-community", nullptr}}, {{"err", "Invalid relay origin"}}},
        {"a community with a path",
         {{"x-zuvo-community", "https://127.0.0.1:1/path"}},
         {{"err", "Relay access requires an HTTPS origin without credentials or a path"}}},
        {"an empty preparation key", {{"x-zuvo-preparation", ""}}, local(400, "video")},
        {"an image key outside the table", {{"x-zuvo-preparation", "image:png"}}, local(400, "image")},
    };
    for (const auto& entry : cases) {
        // One id serves all cases, which works only because every upload ends its intake. The
        // repeated call after each case must also leave no early cancel behind, or the next
        // `spool` of this id would be refused.
        const std::string id = "case";
        zuvo.spool(id, "abc");
        json headers = zuvo.upload_headers(id);
        for (const auto& [name, value] : entry.headers.items()) {
            if (value.is_null()) {
                headers.erase(name);
            } else {
                headers[name] = value;
            }
        }
        EXPECT_EQ(zuvo.upload(headers), entry.answer) << entry.name;
        // Whatever the answer, the upload is over.
        EXPECT_EQ(zuvo.upload(zuvo.upload_headers(id)), (json{{"err", "Upload cancelled"}})) << entry.name;
    }

    // Ten bytes are declared and five arrive. The failed upload uses up the intake, so the second
    // call finds nothing rather than reporting it incomplete again.
    zuvo.spool("short", "12345", 10);
    EXPECT_EQ(zuvo.upload(zuvo.upload_headers("short")), (json{{"err", "Incomplete upload"}}));
    EXPECT_EQ(zuvo.upload(zuvo.upload_headers("short")), (json{{"err", "Upload cancelled"}}));

    zuvo.spool("stopped", "abc");
    // This cancel falls between a complete intake and its upload, when no upload is running yet.
    EXPECT_EQ(zuvo.call("relay_upload_cancel", {{"id", "stopped"}}), json(nullptr));
    EXPECT_EQ(zuvo.upload(zuvo.upload_headers("stopped")), (json{{"err", "Upload cancelled"}}));

    EXPECT_EQ(zuvo.spooled(), kept);
    EXPECT_TRUE(zuvo.relay->requests().empty());
}

}  // namespace
}  // namespace zuvo::app::relay::media::relay_upload_ipc
