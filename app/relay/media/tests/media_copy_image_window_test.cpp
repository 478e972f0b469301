// `media_copy_image` in the real GTK shell under the test display: relay images from the
// loopback relay go through the dispatcher onto the X clipboard, and xclip reads them back as
// PNG, as another program would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/managed_states.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/media/image_clipboard.hpp"
#include "app/relay/media/media_commands.hpp"
#include "core/url/percent_encoding.hpp"
#include "platform/lock_file.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/clipboard_image_fixtures.hpp"
#include "testing/plugin_icons.hpp"
#include "testing/recording_shell.hpp"
#include "testing/relay/relay_media_store.hpp"
#include "testing/webp_fixtures.hpp"

namespace zuvo::app::relay::media {
namespace {

namespace shell = platform::shell;
using namespace std::chrono_literals;

// Both the key the relay store expects and the secret saved in the app come from this one byte, so
// they have to change together.
constexpr std::uint8_t identity_byte = 3;

// The whole relay address becomes one encoded path segment, the form in which a page names relay
// media.
std::string local_media_url(std::string_view address) {
    std::string encoded;
    url::append_percent_encoded(encoded, address, url::EncodeSet::Userinfo);
    return "zuvo-media://localhost/" + encoded;
}

// What another program gets when it asks the clipboard for PNG.
image::RgbaImage clipboard_png() {
    // The timeout keeps a clipboard owner that never answers from hanging the test. Errors are
    // discarded, so a failed read reaches the decoder as empty output.
    return testing::decode_png_plainly(
        testing::command_output("timeout 30 xclip -selection clipboard -t image/png -o 2>/dev/null"));
}

class MediaCopyImageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The display is tested first, since without it no window can be made. The skip ends the
        // set-up before the lock, the relay or the states exist.
        if (std::getenv("DISPLAY") == nullptr ||
            testing::command_status("command -v xclip >/dev/null") != 0) {
            GTEST_SKIP() << "needs the test display and xclip; scripts/test provides them";
        }
        // The clipboard belongs to the whole display, which tests running side by side share:
        // one clipboard test at a time.
        auto lock = platform::LockFile::open(std::filesystem::temp_directory_path() /
                                             "zuvo-test-display-clipboard.lock");
        // This blocks until no other test process holds the lock. The file lies in the shared
        // temporary folder because the processes have nothing else in common.
        ASSERT_TRUE(lock && lock->lock_waiting(platform::LockMode::Exclusive));
        // Moved into a member so that the turn lasts for the whole test; a local would give the
        // clipboard away at the end of the set-up.
        clipboard_turn.emplace(std::move(*lock));
        auto started = testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        // The store is told the relay's own host and port, so it can only be made once the relay
        // is listening and its port is known.
        store = std::make_unique<testing::RelayMediaStore>(
            "127.0.0.1:" + std::to_string(relay->port()),
            testing::IdentityFixture::public_key_of(identity_byte));
        relay->set_responder(store->responder());
        // The secret must be saved before the next line moves the identity host out of the fixture
        // and into the managed states.
        identity.save_identity_text(testing::IdentityFixture::nsec_of(identity_byte));
        states->manage(std::shared_ptr<identity::IdentityHost>(std::move(identity.host)));
        states->manage(std::make_shared<ImageClipboard>());
        states->manage(std::shared_ptr<RelayHttpClient>(testing::client_for(*relay)));
    }

    // The source address of a file the relay holds under that content type.
    std::string add(std::string_view seed, std::string bytes, std::string content_type) {
        const std::string name = testing::media_file_name(seed);
        store->add(name, testing::stored_media(std::move(bytes), std::move(content_type)));
        // Callers get the local form rather than the relay address, because that is what the
        // command accepts.
        return local_media_url(relay->url("/media/" + name));
    }

    // Runs the GTK loop while `scenario` runs on a thread of its own; `copy` dispatches one call
    // on the main thread and waits for its answer.
    void run_shell(
        const std::function<void(const std::function<nlohmann::json(const std::string&)>&)>& scenario) {
        shell::gtk::GtkShellSettings settings;
        settings.main_window.title = "Zuvo clipboard probe";
        settings.main_window.behaviour.visible = false;
        // The worker reads this pointer through a reference, and it is filled in only after the
        // shell has been created. The ready callback must therefore not fire before that
        // assignment.
        shell::gtk::GtkWindowShell* window_shell = nullptr;
        std::thread worker;
        settings.on_ready = [&] {
            worker = std::thread([&] {
                std::uint64_t callback = 0;
                // Shared ownership lets each posted closure keep the dispatcher alive until the
                // main thread has run it.
                auto dispatcher = std::make_shared<dispatch::CommandDispatcher>(
                    commands, states, *window_shell,
                    dispatch::CommandRuntime{runtime.executor(), runtime.blocking_pool().get_executor()},
                    dispatch::BrowserTable{});
                const auto copy = [&](const std::string& source) {
                    auto page = std::make_shared<testing::RecordingPage>();
                    auto call = testing::make_call("media_copy_image", {{"source", source}}, page);
                    // Every call gets a number of its own, counting up from 1, so an answer cannot
                    // be confused with that of an earlier call.
                    call.message.callback = ++callback;
                    // The invocation has to happen on the GTK thread, while this thread only
                    // waits. The closure is mutable because its copy of the call is passed on as a
                    // non-const object.
                    window_shell->post_to_main_thread(
                        [dispatcher, call]() mutable { dispatcher->route_invoke(call); });
                    // Up to 3000 rounds of 10 ms, about 30 seconds, after which a missing answer
                    // becomes a failed comparison instead of a hang.
                    for (int wait = 0; wait < 3000 && page->answers().empty(); ++wait) {
                        std::this_thread::sleep_for(10ms);
                    }
                    const auto answers = page->answers();
                    if (answers.empty()) {
                        return nlohmann::json("no answer");
                    }
                    // A success yields the bare value, which is null for a finished copy. A
                    // failure is wrapped as {"err": text}, so the two can never compare equal.
                    return answers[0].kind == shell::AnswerKind::Success
                               ? answers[0].value
                               : nlohmann::json{{"err", answers[0].value}};
                };
                scenario(copy);
                // Without this the loop below would never return and the join would not be
                // reached. It comes after the scenario, whose copies still need the running loop.
                window_shell->request_exit(shell::LoopEnd::Quit, 0);
            });
        };
        auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
        ASSERT_TRUE(created.has_value()) << created.error();
        window_shell = created->get();
        (*created)->run([](shell::IpcCall call) { call.take_answer().fail("no page commands here"); });
        // The worker uses locals of this function by reference, so it must have finished before
        // they go out of scope.
        worker.join();
    }

    const std::vector<dispatch::DispatcherCommand> commands{
        {"media_copy_image", dispatch::Execution::Asynchronous, nullptr, &media_copy_image}};
    // Members are destroyed in reverse order, so this lock is given back after the relay, the
    // states and the runtime are gone, and the next test finds the display unused.
    std::optional<platform::LockFile> clipboard_turn;
    std::unique_ptr<testing::TestRelay> relay;
    std::unique_ptr<testing::RelayMediaStore> store;
    testing::IdentityFixture identity;
    std::shared_ptr<dispatch::ManagedStates> states = std::make_shared<dispatch::ManagedStates>();
    // Declared last and so destroyed first, while the states and the relay that its work may still
    // use exist.
    platform::Runtime runtime;
};

// Sizes are compared apart from the pixels, so a failure tells a wrong shape from wrong colours.
void expect_clipboard_holds(const image::RgbaImage& expected, const std::string& what) {
    const image::RgbaImage copied = clipboard_png();
    EXPECT_EQ(copied.width, expected.width) << what;
    EXPECT_EQ(copied.height, expected.height) << what;
    EXPECT_TRUE(copied.pixels == expected.pixels) << what << ": the pixels differ";
}

TEST_F(MediaCopyImageWindowTest, EachFormatReachesTheClipboardAsItsPixels) {
    // Odd, unequal sides bring out swapped dimensions and row padding mistakes, and the varying
    // alpha shows whether transparency survives. JPEG has no alpha channel, so it gets the opaque
    // pattern.
    const image::RgbaImage translucent = testing::patterned_rgba(61, 37, true);
    const image::RgbaImage opaque = testing::patterned_rgba(61, 37);
    const std::string jpeg = testing::encode_jpeg(opaque);
    const std::string png_source = add("png", testing::encode_png(translucent), "image/png");
    const std::string jpeg_source = add("jpeg", jpeg, "image/jpeg");
    const std::string gif_source = add("gif", testing::encode_gif_animation(61, 37, 4), "image/gif");
    const std::string webp_source = add("webp", testing::encode_lossless_webp(translucent), "image/webp");
    run_shell([&](const auto& copy) {
        EXPECT_EQ(copy(png_source), nlohmann::json(nullptr));
        expect_clipboard_holds(translucent, "PNG");
        EXPECT_EQ(copy(jpeg_source), nlohmann::json(nullptr));
        // JPEG loses detail, so the expected pixels come from decoding the same file and not from
        // the pattern that was encoded.
        expect_clipboard_holds(testing::decode_jpeg_plainly(jpeg), "JPEG");
        EXPECT_EQ(copy(gif_source), nlohmann::json(nullptr));
        // Of the four frames in the animation, only the first is copied.
        expect_clipboard_holds(testing::gif_animation_frame(61, 37, 0), "GIF");
        EXPECT_EQ(copy(webp_source), nlohmann::json(nullptr));
        expect_clipboard_holds(translucent, "WebP");
    });
    // An empty list shows that the store turned down none of the downloads, so each request was
    // one it accepts.
    EXPECT_TRUE(store->refusals().empty());
}

TEST_F(MediaCopyImageWindowTest, RefusedImagesLeaveTheClipboardAsItWas) {
    // The first image has 16,000,000 pixels, or 64,000,000 bytes as RGBA; the second has 4,000,000
    // pixels, or 16,000,000 bytes. The first must be refused for its size and the second copied.
    const std::string large = add("large", testing::make_png_image(4000, 4000), "image/png");
    const std::string copied = add("copied", testing::make_png_image(2000, 2000), "image/png");
    const std::string webp = testing::encode_lossless_webp(testing::patterned_rgba(8, 8));
    // Each pair holds a source and the exact error it must give. The declared type counts as well
    // as the bytes: a good PNG under a video type is refused, and so is a good WebP with two extra
    // bytes at its end. The last two cases are a file the relay does not have and a relay address
    // that is not in the local form.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {add("svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", "image/svg+xml"),
         "Could not decode image"},
        {add("bmp", "BM" + std::string(60, '\0'), "image/bmp"), "Could not decode image"},
        {add("trailing", webp + "xx", "image/webp"), "Could not decode image"},
        {add("video", testing::make_png_image(8, 8), "video/mp4"), "Could not decode image"},
        {local_media_url(relay->url("/media/" + testing::media_file_name("gone"))), "Could not fetch image"},
        {"https://relay.example/media/" + std::string(64, 'a'), "Invalid media URL"},
    };
    run_shell([&](const auto& copy) {
        EXPECT_EQ(copy(large), (nlohmann::json{{"err", "Image too large to copy"}}));
        // This copy has to come before the refusals, since it is the content they must leave in
        // place.
        EXPECT_EQ(copy(copied), nlohmann::json(nullptr));
        for (const auto& [source, text] : refused) {
            EXPECT_EQ(copy(source), (nlohmann::json{{"err", text}})) << source;
        }
        // The size alone identifies the image: no other source in this test is 2000 by 2000.
        const image::RgbaImage held = clipboard_png();
        EXPECT_EQ(held.width, 2000u);
        EXPECT_EQ(held.height, 2000u);
    });
}

}  // namespace
}  // namespace zuvo::app::relay::media
