// `file_download`, `media_download` and the headless `media_copy_image` through the headless
// test host as a child, with a private home whose Downloads folder the test reads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "core/text/base64.hpp"
#include "core/url/percent_encoding.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/ipc_session.hpp"
#include "testing/plugin_icons.hpp"
#include "testing/relay/relay_media_store.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media::download_ipc {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One byte stands for the identity throughout: the media store is built with its public key, and
// the download test puts its secret key into the secret store.
constexpr std::uint8_t identity_byte = 4;

std::string base64_of(const std::string& bytes) {
    return text::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string local_media_url(std::string_view address) {
    std::string encoded;
    url::append_percent_encoded(encoded, address, url::EncodeSet::Userinfo);
    return "http://zuvo-media.localhost/" + encoded;
}

// One test host with its own relay, media store and home folder. The constructor cannot return a
// failure, so when the relay does not start it records one and leaves `session` null; a test has
// to assert `session` before its first call.
class DownloadSession {
public:
    DownloadSession() {
        auto started = testing::TestRelay::start();
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        relay = std::move(*started);
        // The store needs the port of the running relay, and its responder is in place before the
        // host starts, so no request can arrive ahead of it.
        store = std::make_unique<testing::RelayMediaStore>(
            "127.0.0.1:" + std::to_string(relay->port()),
            testing::IdentityFixture::public_key_of(identity_byte));
        relay->set_responder(store->responder());
        platform::Environment environment = testing::private_zuvo_environment(folder.path());
        environment["ZUVO_TEST_RELAY_AUTHORITY"] = relay->certificate_authority_pem();
        // No display: the headless shell runs without one.
        environment.erase("DISPLAY");
        // The host does not make this folder when it saves, as the end of the first test shows, so
        // it has to exist beforehand.
        std::filesystem::create_directories(downloads);
        session = std::make_unique<testing::IpcSession>(testing::ipc_test_host_program(),
                                                        std::vector<std::string>{}, environment);
    }

    // Gives the "ok" value itself, an object with "err", or the text "no answer" after 60 seconds.
    // A command that succeeds without a value therefore gives null, which differs from a host that
    // stayed silent.
    json answer(json message) {
        // Each message gets a fresh number, by which its answer is found again.
        message["callback"] = next_callback++;
        session->send(message);
        const auto answered = session->answer(message["callback"].get<std::uint64_t>(), 60s);
        return answered ? (answered->contains("ok") ? (*answered)["ok"] : json{{"err", (*answered)["err"]}})
                        : json("no answer");
    }
    json save_report(const std::string& header_name, const std::string& bytes) {
        return answer(
            {{"cmd", "file_download"},
             {"raw", {{"headers", {{"x-zuvo-file-name", header_name}}}, {"body", base64_of(bytes)}}}});
    }
    json call(const std::string& command, const json& payload, const std::string& window = "main") {
        return answer({{"cmd", command}, {"payload", payload}, {"window", window}});
    }

    // Lists whatever lies in the folder, so comparing it with an exact set also catches files that
    // should not have been left there.
    std::set<std::string> downloaded() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Members are destroyed from the last to the first: the session goes before the store and the
    // relay it talks to, and the folder with its home goes after them all.
    testing::TemporaryFolder folder;
    std::filesystem::path downloads = folder / "home" / "Downloads";
    std::unique_ptr<testing::TestRelay> relay;
    std::unique_ptr<testing::RelayMediaStore> store;
    std::unique_ptr<testing::IpcSession> session;
    std::uint64_t next_callback = 1;
};

TEST(DownloadIpc, ReportsAreSavedUnderFreeNamesAndBadOnesAreRefused) {
    DownloadSession zuvo;
    ASSERT_TRUE(zuvo.session);
    // With the plain name and "(1)" both taken, the next save must get "(2)". The number goes
    // before the whole ".agent.png" ending, not just before ".png".
    testing::write_file(zuvo.downloads / "report.agent.png", "one");
    testing::write_file(zuvo.downloads / "report (1).agent.png", "two");
    EXPECT_EQ(zuvo.save_report("report.agent.png", "three"),
              (zuvo.downloads / "report (2).agent.png").string());
    EXPECT_EQ(testing::read_file(zuvo.downloads / "report (2).agent.png"), "three");
    // The header carries the name percent-encoded, so "%20" becomes a space in the saved name.
    EXPECT_EQ(zuvo.save_report("my%20report.agent.json", "{}"),
              (zuvo.downloads / "my report.agent.json").string());
    EXPECT_EQ(testing::read_file(zuvo.downloads / "my report.agent.json"), "{}");

    // Some of these turn bad only once decoded: "a%3Ab" becomes "a:b", "dir%2F" brings in a path
    // separator and "%FF" is not valid UTF-8.
    for (const std::string name :
         {"report.AGENT.PNG", "report.png", "CON.agent.png", "a:b.agent.png", "a%3Ab.agent.png",
          "%FF.agent.png", "dir%2Freport.agent.png", "agent.png"}) {
        EXPECT_EQ(zuvo.save_report(name, "x"), (json{{"err", "Invalid file name"}})) << name;
    }
    // An empty body alone would give "Invalid file", so this answer shows that the name is
    // reported first when both are wrong.
    EXPECT_EQ(zuvo.answer({{"cmd", "file_download"}, {"raw", {{"headers", json::object()}, {"body", ""}}}}),
              (json{{"err", "Invalid file name"}}));
    EXPECT_EQ(zuvo.call("file_download", json::object()), (json{{"err", "Invalid file name"}}));

    // Exactly 10 MiB, the largest report that is accepted: one byte more is refused, and so is an
    // empty one.
    const std::string largest(10'485'760, 'z');
    EXPECT_EQ(zuvo.save_report("big.agent.json", largest + "z"), (json{{"err", "Invalid file"}}));
    EXPECT_EQ(zuvo.save_report("empty.agent.json", ""), (json{{"err", "Invalid file"}}));
    EXPECT_EQ(zuvo.save_report("big.agent.json", largest), (zuvo.downloads / "big.agent.json").string());
    EXPECT_EQ(testing::read_file(zuvo.downloads / "big.agent.json"), largest);
    // Only what was saved, and no staging file beside it.
    EXPECT_EQ(zuvo.downloaded(),
              (std::set<std::string>{"report.agent.png", "report (1).agent.png", "report (2).agent.png",
                                     "my report.agent.json", "big.agent.json"}));

    // A Downloads folder that has gone is not made again; the save fails with the system's reason.
    std::filesystem::remove_all(zuvo.downloads);
    EXPECT_EQ(zuvo.save_report("late.agent.png", "x"),
              (json{{"err", "Could not save media: No such file or directory"}}));
    EXPECT_FALSE(std::filesystem::exists(zuvo.downloads));
}

class MediaDownloadIpcTest : public testing::IdentityEntryTest {};

TEST_F(MediaDownloadIpcTest, RelayAttachmentsAreSavedWithTheirAddressAndOnlyFromTheMainWindow) {
    // Stored before the host starts, so that identity_restore finds the key and answers with the
    // public key the media store was built with.
    ASSERT_TRUE(testing::secret_tool_store(identity::identity_credential_service(), "human",
                                           testing::IdentityFixture::nsec_of(identity_byte)));
    DownloadSession zuvo;
    ASSERT_TRUE(zuvo.session);
    ASSERT_EQ(zuvo.call("identity_restore", json::object()),
              testing::IdentityFixture::public_key_of(identity_byte));
    const std::string stored = testing::media_file_name("holiday", "mp4");
    const std::string bytes = testing::patterned_bytes(300'000);
    zuvo.store->add(stored, testing::stored_media(bytes, "video/mp4"));
    const std::string relay_address = zuvo.relay->url("/media/" + stored);
    const std::string source = local_media_url(relay_address);

    // From the huddle window, whose view offers nothing this build can see: refused, nothing fetched.
    EXPECT_EQ(zuvo.call("media_download", {{"source", source}, {"name", "holiday.mov"}}, "huddle"),
              (json{{"err", "This attachment is no longer available in this window"}}));
    EXPECT_TRUE(zuvo.store->ranges_asked().empty());

    // The given name is kept even though ".mov" does not match the stored type. An empty name
    // falls back to the stored one, and so does "a:b.mov", which file_download would refuse with
    // an error; by then the stored name is taken, hence the " (1)".
    EXPECT_EQ(zuvo.call("media_download", {{"source", source}, {"name", "holiday.mov"}}), json(nullptr));
    EXPECT_EQ(zuvo.call("media_download", {{"source", source}, {"name", ""}}), json(nullptr));
    EXPECT_EQ(zuvo.call("media_download", {{"source", source}, {"name", "a:b.mov"}}), json(nullptr));
    // Dropping four characters removes ".mp4", so that the number lands before the extension.
    const std::string stored_again = stored.substr(0, stored.size() - 4) + " (1).mp4";
    EXPECT_EQ(zuvo.downloaded(), (std::set<std::string>{"holiday.mov", stored, stored_again}));
    for (const std::string& name : {std::string("holiday.mov"), stored, stored_again}) {
        EXPECT_EQ(testing::read_file(zuvo.downloads / name), bytes) << name;
        // The attribute must hold the relay's own address and not the local one that was asked
        // for. Errors from getfattr are thrown away, so a missing attribute shows as an empty
        // value that does not match.
        EXPECT_EQ(testing::command_output("getfattr --only-values -n user.xdg.origin.url '" +
                                          (zuvo.downloads / name).string() + "' 2>/dev/null"),
                  relay_address)
            << name;
    }

    // The same address that works in its local form is refused when it is given directly.
    EXPECT_EQ(zuvo.call("media_download", {{"source", relay_address}, {"name", ""}}),
              (json{{"err", "Invalid media URL"}}));
    // This name was never added to the store, so the address is well formed and only the fetch can
    // fail.
    EXPECT_EQ(
        zuvo.call("media_download",
                  {{"source", local_media_url(zuvo.relay->url("/media/" + testing::media_file_name("gone")))},
                   {"name", ""}}),
        (json{{"err", "Media download failed"}}));
    // The headless shell has no clipboard.
    const std::string picture = testing::media_file_name("picture", "png");
    // The picture is a real PNG that the relay does hold, so a missing file cannot be what makes
    // the copy fail.
    zuvo.store->add(picture, testing::stored_media(testing::make_png_image(7, 5), "image/png"));
    EXPECT_EQ(
        zuvo.call("media_copy_image", {{"source", local_media_url(zuvo.relay->url("/media/" + picture))}}),
        (json{{"err", "Clipboard unavailable"}}));
    EXPECT_TRUE(zuvo.store->refusals().empty());
}

}  // namespace
}  // namespace zuvo::app::relay::media::download_ipc
