// Desktop notifications through a real message bus to a notification service the test plays.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/notifications/notifications.hpp"
#include "testing/ipc_session.hpp"
#include "testing/notification_service.hpp"
#include "testing/recording_shell.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::notifications {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The hyphenated spelling, for tests where the form of the id does not matter.
constexpr std::string_view some_id = "6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c";

// Hyphens are optional only for the bare digits; the braced and urn forms need them. The seventh
// case is 36 characters long like a proper hyphenated id, but has a digit where the fourth hyphen
// belongs, so a check of length alone would let it through. Hex digits may be upper case, the urn
// prefix may not.
TEST(NotificationId, AcceptsTheFourWrittenFormsOfAUuid) {
    const struct {
        std::string id;
        bool accepted;
    } cases[] = {
        {"6f1c2b0e4a5d4f7e9b3c2d1e0f9a8b7c", true},
        {"6F1C2B0E-4A5D-4F7E-9B3C-2D1E0F9A8B7C", true},
        {"{6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c}", true},
        {"urn:uuid:6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c", true},
        {"", false},
        {"6f1c2b0e4a5d4f7e9b3c2d1e0f9a8b7", false},
        {"6f1c2b0e-4a5d-4f7e-9b3c2d1e0f9a8b7c0", false},
        {"6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7g", false},
        {"{6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c", false},
        {"{6f1c2b0e4a5d4f7e9b3c2d1e0f9a8b7c}", false},
        {"urn:uuid:6f1c2b0e4a5d4f7e9b3c2d1e0f9a8b7c", false},
        {"URN:UUID:6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(is_notification_id(each.id), each.accepted) << each.id;
    }
}

// A page that keeps its channels' events, and a shell whose main window may be gone or refuse
// the focus.
class EventPage final : public platform::shell::PageConnection {
public:
    void answer(platform::shell::CallbackId, std::optional<platform::shell::CallbackId>,
                platform::shell::AnswerKind, zuvo::json::WrittenJson) override {}
    void send_channel_event(platform::shell::ChannelId, zuvo::json::WrittenJson event) override {
        events.push_back(zuvo::testing::page_value(event));
    }
    std::vector<json> events;
};

class WindowlessShell final : public platform::shell::WindowShell {
public:
    int run(platform::shell::IpcHandler) override { return 0; }
    // Runs the work at once on the calling thread, so whatever it leads to is already recorded
    // when the call under test returns.
    void post_to_main_thread(std::function<void()> work) override { work(); }
    std::optional<platform::shell::WindowDescription> find_window(std::string_view label) const override {
        if (!main_window_exists) {
            return std::nullopt;
        }
        return platform::shell::WindowDescription{std::string(label), {std::string(label)}};
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return focus; }
    void run_shell_operation(platform::shell::IpcCall, std::vector<json>) override {}
    void request_exit(platform::shell::LoopEnd, int) override {}

    bool main_window_exists = true;
    std::expected<void, std::string> focus;
};

// Two slots are registered: one is settled twice, the other is given up without being settled. The
// first settlement frees its place in the count, the second changes nothing, and the abandoned
// slot still tells the page that it ended.
TEST(NotificationSlot, OnlyTheFirstOutcomeCountsAndALostSlotIsClosed) {
    auto page = std::make_shared<EventPage>();
    WindowlessShell shell;
    auto notifications = std::make_shared<Notifications>();
    const auto delivery = [&](std::string id) {
        return NotificationDelivery{&shell, std::move(id), platform::shell::EventChannel(page, 1)};
    };
    auto failed = notifications->register_notification(delivery("a"));
    auto lost = notifications->register_notification(delivery("b"));
    ASSERT_TRUE(failed && lost);
    EXPECT_EQ(notifications->active(), 2u);

    (*failed)->settle({NotificationOutcomeKind::Failed, "D-Bus error: gone"});
    (*failed)->settle({NotificationOutcomeKind::Activated, {}});
    // The count has dropped although `failed` still holds its slot: settling ends a notification,
    // not the slot's destruction.
    EXPECT_EQ(notifications->active(), 1u);
    lost->reset();
    EXPECT_EQ(notifications->active(), 0u);
    // Exactly two entries: an activation from the second `settle` would show up as a third.
    EXPECT_EQ(page->events,
              (std::vector<json>{{{"error", "D-Bus error: gone"}, {"id", "a"}, {"kind", "failed"}},
                                 {{"id", "b"}, {"kind", "closed"}}}));
}

// A click is reported as activated in each case; a missing window or a refused focus only adds the
// `error` field. With no window a fixed text is used, with a refused focus the shell's own text is
// passed on.
TEST(NotificationSlot, AnActivationReportsWhyTheWindowCouldNotComeForward) {
    const struct {
        bool main_window_exists;
        std::expected<void, std::string> focus;
        json event;
    } cases[] = {
        {true, {}, {{"id", "n"}, {"kind", "activated"}}},
        {false, {}, {{"id", "n"}, {"kind", "activated"}, {"error", "Zuvo window unavailable"}}},
        {true,
         std::unexpected(std::string("window not found")),
         {{"id", "n"}, {"kind", "activated"}, {"error", "window not found"}}},
    };
    for (const auto& each : cases) {
        auto page = std::make_shared<EventPage>();
        WindowlessShell shell;
        shell.main_window_exists = each.main_window_exists;
        shell.focus = each.focus;
        deliver_notification_event({&shell, "n", platform::shell::EventChannel(page, 1)},
                                   {NotificationOutcomeKind::Activated, {}});
        EXPECT_EQ(page->events, std::vector<json>{each.event});
    }
}

// Gives each test its own message bus and folder, so what it shows goes to that bus and not to the
// desktop of whoever runs it.
class DesktopNotification : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a bus.
        ASSERT_FALSE(m_bus.address().empty()) << "dbus-daemon did not start";
        m_environment["DBUS_SESSION_BUS_ADDRESS"] = m_bus.address();
    }

    // `channel` is where the notification's later events arrive; the answer to the call itself
    // goes by callback number instead.
    static json show(std::string id, std::uint64_t channel, std::string title = "Title",
                     std::string body = "Body") {
        return {{"id", std::move(id)},
                {"title", std::move(title)},
                {"body", std::move(body)},
                {"onEvent", {{"channel", channel}}}};
    }

    // Declared before `m_environment`, which is initialised from its path: members are initialised
    // in the order of declaration.
    zuvo::testing::TemporaryFolder m_folder;
    zuvo::testing::PrivateSessionBus m_bus;
    platform::Environment m_environment = zuvo::testing::private_zuvo_environment(m_folder.path());
};

TEST_F(DesktopNotification, ReachesTheServiceAndReportsClicksAndDismissals) {
    zuvo::testing::NotificationService service(m_bus.address());
    ASSERT_TRUE(service.serving());
    zuvo::testing::IpcSession zuvo({"--ipc-stdio"}, m_environment);

    // The page gets its id back in the spelling it sent, braces and urn prefix included, not in a
    // normalised form.
    const std::string braced = "{6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c}";
    const std::string urn = "urn:uuid:6f1c2b0e-4a5d-4f7e-9b3c-2d1e0f9a8b7c";
    EXPECT_EQ(
        zuvo.call(1, "notification_show",
                  show(braced, 1, "clicked", "Ada: <a href=\"https://example.com\">hello</a> & <b>bye</b>")),
        (json{{"callback", 1}, {"ok", nullptr}}));
    EXPECT_EQ(zuvo.call(2, "notification_show", show(urn, 2, "dismissed")),
              (json{{"callback", 2}, {"ok", nullptr}}));
    EXPECT_EQ(zuvo.call(3, "notification_show", show(std::string(some_id), 3, "expired")),
              (json{{"callback", 3}, {"ok", nullptr}}));

    // Shown on the blocking pool, they may reach the service in any order.
    std::map<std::string, zuvo::testing::ReceivedNotification> by_title;
    // Titles serve as keys because the order of arrival is open. The key is copied before the
    // notification is moved from, since a pair builds its first member first.
    for (auto& notification : service.wait_for(3)) {
        by_title.emplace(notification.summary, std::move(notification));
    }
    // A repeated title would be dropped by `emplace` and show here as a smaller map; the lookups
    // below rely on all three being present.
    ASSERT_EQ(by_title.size(), 3u);
    const auto& clicked = by_title.at("clicked");
    EXPECT_EQ(clicked.application, "Zuvo");
    // Markup in a message reaches the service escaped, so it shows as the text it is.
    EXPECT_EQ(
        clicked.body,
        "Ada: &lt;a href=&quot;https://example.com&quot;&gt;hello&lt;/a&gt; &amp; &lt;b&gt;bye&lt;/b&gt;");
    EXPECT_EQ(clicked.hints.at("suppress-sound"), "true");
    // Desktop notification services report a click on the notification itself as the action named
    // `default`.
    EXPECT_EQ(clicked.actions.front(), "default");

    // A click is followed by the service's closing, which counts no more.
    service.click(clicked.id);
    EXPECT_EQ(zuvo.event(1), (json{{"id", braced}, {"kind", "activated"}}));
    // The two closings carry different reason numbers, 2 here and 1 below, and both reach the page
    // as plain `closed`.
    service.close(by_title.at("dismissed").id, 2);
    EXPECT_EQ(zuvo.event(2), (json{{"id", urn}, {"kind", "closed"}}));
    // An expired notification is closed once the service has let it go.
    service.close(by_title.at("expired").id, 1);
    EXPECT_EQ(zuvo.event(3), (json{{"id", std::string(some_id)}, {"kind", "closed"}}));
    // Checked last, with a short wait, to give a stray second event on channel 1 time to appear.
    EXPECT_EQ(zuvo.event(1, 300ms), std::nullopt);
}

// The limit counts notifications, not distinct ids: all of them here share one id and differ only
// in callback and channel.
TEST_F(DesktopNotification, The129thActiveNotificationIsRefusedUntilOneIsSettled) {
    zuvo::testing::NotificationService service(m_bus.address());
    ASSERT_TRUE(service.serving());
    zuvo::testing::IpcSession zuvo({"--ipc-stdio"}, m_environment);
    for (std::uint64_t index = 1; index <= 128; ++index) {
        // Sent without waiting for each answer, so the 128 requests can be under way together.
        zuvo.send({{"cmd", "notification_show"},
                   {"callback", index},
                   {"payload", show(std::string(some_id), index)}});
    }
    for (std::uint64_t index = 1; index <= 128; ++index) {
        ASSERT_EQ(zuvo.answer(index), (json{{"callback", index}, {"ok", nullptr}}));
    }
    EXPECT_EQ(zuvo.call(129, "notification_show", show(std::string(some_id), 129)),
              (json{{"callback", 129}, {"err", "Too many active desktop notifications (maximum 128)"}}));

    const auto received = service.wait_for(128);
    ASSERT_EQ(received.size(), 128u);
    service.close(received[0].id, 3);
    // The test waits for the ending to be reported before it asks again, or the new request could
    // overtake the closing. Any channel will do, because the first notification the service
    // received need not be the one sent first.
    ASSERT_TRUE(zuvo.take([](const json& line) { return line.contains("channel"); }).has_value());
    EXPECT_EQ(zuvo.call(130, "notification_show", show(std::string(some_id), 130)),
              (json{{"callback", 130}, {"ok", nullptr}}));
    EXPECT_EQ(zuvo.event(129, 300ms), std::nullopt) << "a refused notification sends nothing";
}

TEST_F(DesktopNotification, RefusalsAndAServiceThatIsMissing) {
    zuvo::testing::IpcSession zuvo({"--ipc-stdio"}, m_environment);
    const std::string longest(4096, 'x');
    // 4,097 bytes in 4,096 characters.
    std::string too_long(4095, 'x');
    // The last character takes two bytes, which tells a limit counted in bytes from one counted in
    // characters.
    too_long.append("\xC3\xA9");
    const struct {
        json payload;
        json answer;
    } cases[] = {
        {show("not-a-uuid", 1), "Invalid desktop notification"},
        {show(std::string(some_id), 1, too_long), "Invalid desktop notification"},
        {show(std::string(some_id), 1, "", too_long), "Invalid desktop notification"},
    };
    std::uint64_t callback = 0;
    for (const auto& each : cases) {
        ++callback;
        EXPECT_EQ(zuvo.call(callback, "notification_show", each.payload),
                  (json{{"callback", callback}, {"err", each.answer}}));
    }
    EXPECT_EQ(zuvo.event(1, 300ms), std::nullopt);

    // Nothing on this bus serves notifications: showing fails afterwards, on the channel.
    EXPECT_EQ(zuvo.call(10, "notification_show", show(std::string(some_id), 2, longest, "")),
              (json{{"callback", 10}, {"ok", nullptr}}));
    // The longest title and an empty body passed the request check, so what fails here is the
    // delivery.
    const auto failed = zuvo.event(2);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ((*failed)["kind"], "failed");
    EXPECT_TRUE((*failed)["error"].get<std::string>().starts_with("D-Bus error: ")) << *failed;
}

}  // namespace
}  // namespace zuvo::app::notifications
