// The clipboard state with stand-in connections, and the main-thread hand-over with shells that
// run or drop the posted work.
#include "app/relay/media/image_clipboard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/runtime.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/recording_shell.hpp"

namespace zuvo::app::relay::media {
namespace {

// Shared by the test and each connection it hands out: the counters report what happened, and the
// two switches can be flipped between writes to change how an existing connection behaves.
struct ConnectionLog {
    int connections = 0;
    int images = 0;
    bool refuse = false;
    bool fail = false;
};

class StandInConnection final : public platform::clipboard::ClipboardConnection {
public:
    explicit StandInConnection(ConnectionLog& log) : m_log(log) {}
    bool put_image(image::RgbaImage image) override {
        if (m_log.fail) {
            throw std::runtime_error("the clipboard broke");
        }
        // One RGBA pixel is four bytes, so only an intact image is counted. The count comes before
        // the refusal, so a refused image counts as well, but a throwing call does not get this
        // far.
        m_log.images += image.pixels.size() == 4 ? 1 : 0;
        return !m_log.refuse;
    }

private:
    ConnectionLog& m_log;
};

// The log is captured by reference and must outlive the clipboard and its connections. Counting
// inside the connector tells a reused connection from a new one.
ImageClipboard::Connector connector_for(ConnectionLog& log) {
    return [&log]() -> std::unique_ptr<platform::clipboard::ClipboardConnection> {
        ++log.connections;
        return std::make_unique<StandInConnection>(log);
    };
}

image::RgbaImage one_pixel() {
    return image::RgbaImage{1, 1, {1, 2, 3, 4}};
}

std::string outcome_of(const std::expected<void, std::string>& outcome) {
    return outcome ? "copied" : outcome.error();
}

TEST(ImageClipboard, ConnectsOnceUntilReleasedAndReportsRefusals) {
    ConnectionLog log;
    ImageClipboard clipboard(connector_for(log));
    EXPECT_EQ(outcome_of(clipboard.write(one_pixel())), "copied");
    EXPECT_EQ(outcome_of(clipboard.write(one_pixel())), "copied");
    EXPECT_EQ(log.connections, 1);
    // Releasing drops the connection but leaves the state usable: the next write connects again,
    // which takes the count from 1 to 2.
    clipboard.release();
    log.refuse = true;
    EXPECT_EQ(outcome_of(clipboard.write(one_pixel())), "Could not copy image");
    EXPECT_EQ(log.connections, 2);
    // Two copied images and one refused one, all of which reached a connection.
    EXPECT_EQ(log.images, 3);

    // A connector that returns null stands for a session without a clipboard, and has an error
    // text different from that of a refused image.
    ImageClipboard without_display(
        [] { return std::unique_ptr<platform::clipboard::ClipboardConnection>(); });
    EXPECT_EQ(outcome_of(without_display.write(one_pixel())), "Clipboard unavailable");
}

TEST(ImageClipboard, AFailedCopyLeavesTheStateUnusableAndTheReleaseLeavesItAlone) {
    ConnectionLog log;
    ImageClipboard clipboard(connector_for(log));
    log.fail = true;
    // The exception does not escape from the write; the caller gets the same text as for a
    // refusal. The difference shows only in the next write.
    EXPECT_EQ(outcome_of(clipboard.write(one_pixel())), "Could not copy image");
    log.fail = false;
    EXPECT_EQ(outcome_of(clipboard.write(one_pixel())), "Clipboard unavailable");
    // A release brings back a healthy state, as the first test shows, but not one broken by an
    // exception. The connection count staying at 1 confirms that no later write tries again.
    clipboard.release();
    EXPECT_EQ(outcome_of(clipboard.write(one_pixel())), "Clipboard unavailable");
    EXPECT_EQ(log.connections, 1);
}

// A shell whose main loop has ended: posted work is dropped unrun.
class EndedShell final : public platform::shell::WindowShell {
public:
    int run(platform::shell::IpcHandler) override { return 0; }
    // Clearing the function destroys what it captured during the call itself. The waiting write
    // has to notice that its work is gone, or it would wait for ever.
    void post_to_main_thread(std::function<void()> work) override { work = nullptr; }
    std::optional<platform::shell::WindowDescription> find_window(std::string_view) const override {
        return std::nullopt;
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(platform::shell::IpcCall, std::vector<nlohmann::json>) override {}
    void request_exit(platform::shell::LoopEnd, int) override {}
};

TEST(ImageClipboard, TheWriteRunsThroughTheMainThreadOrAnswersThatTheClipboardIsGone) {
    ConnectionLog log;
    auto clipboard = std::make_shared<ImageClipboard>(connector_for(log));
    testing::RecordingShell running;
    EXPECT_EQ(outcome_of(testing::run_to_end(write_clipboard_image(clipboard, running, one_pixel()))),
              "copied");
    EndedShell ended;
    EXPECT_EQ(outcome_of(testing::run_to_end(write_clipboard_image(clipboard, ended, one_pixel()))),
              "Clipboard unavailable");
    // Only the write through the running shell reached a connection; the dropped one never touched
    // the clipboard.
    EXPECT_EQ(log.images, 1);
}

}  // namespace
}  // namespace zuvo::app::relay::media
