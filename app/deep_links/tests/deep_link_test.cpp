// Deep links reach the running copy: from its own command line and from second copies.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/deep_links/deep_link_service.hpp"
#include "app/deep_links/deep_links.hpp"
#include "testing/ipc_session.hpp"
#include "testing/recording_shell.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::deep_links {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A page that keeps the events of its channels.
class EventPage final : public platform::shell::PageConnection {
public:
    // Answers to calls are dropped, as these tests look at channel events alone.
    void answer(platform::shell::CallbackId, std::optional<platform::shell::CallbackId>,
                platform::shell::AnswerKind, zuvo::json::WrittenJson) override {}
    // The channel number is stored beside the event, so a test can tell which of several watchers
    // was told.
    void send_channel_event(platform::shell::ChannelId channel, zuvo::json::WrittenJson event) override {
        events.push_back({{"channel", channel}, {"event", zuvo::testing::page_value(event)}});
    }
    std::vector<json> events;
};

// An empty refusal marks a link that must be kept. "zuvo" has no colon, so its message shows an
// empty scheme; "zuvos" proves that the whole scheme is compared, not its beginning. "ZUVO" is
// refused because this check is case-sensitive and no URL parser has run yet.
TEST(DeepLinkPush, KeepsOnlyLinksOfTheProductScheme) {
    const struct {
        std::string link;
        std::string refusal;
    } cases[] = {
        {"zuvo:", ""},
        {"zuvo://open/channel/1", ""},
        {"zuvo", "Ignored an OS link with scheme : Not a zuvo deep-link scheme\n"},
        {"ZUVO://open", "Ignored an OS link with scheme ZUVO: Not a zuvo deep-link scheme\n"},
        {"zuvos://open", "Ignored an OS link with scheme zuvos: Not a zuvo deep-link scheme\n"},
        {"https://zuvo", "Ignored an OS link with scheme https: Not a zuvo deep-link scheme\n"},
    };
    for (const auto& each : cases) {
        // Fresh objects for each case, so that neither messages nor links carry over to the next.
        zuvo::testing::RecordingShell shell;
        DeepLinks links;
        std::ostringstream diagnostics;
        deep_links_push(shell, links, each.link, diagnostics);
        EXPECT_EQ(diagnostics.str(), each.refusal) << each.link;
        const auto taken = links.take();
        ASSERT_TRUE(taken);
        EXPECT_EQ(*taken,
                  each.refusal.empty() ? std::vector<std::string>{each.link} : std::vector<std::string>{})
            << each.link;
    }
}

// The first link comes before any watcher and causes no event, then or at registration. The second
// is announced on channel 2 alone, with a count of 2 because the first still waits.
TEST(DeepLinkPush, OnlyTheLatestWatcherHearsOfNewLinks) {
    auto page = std::make_shared<EventPage>();
    DeepLinks links;
    ASSERT_TRUE(links.push("zuvo://before"));
    ASSERT_TRUE(links.watch(platform::shell::EventChannel(page, 1)));
    ASSERT_TRUE(links.watch(platform::shell::EventChannel(page, 2)));
    ASSERT_TRUE(links.push("zuvo://after"));
    EXPECT_EQ(page->events, (std::vector<json>{{{"channel", 2}, {"event", {{"pending", 2}}}}}));
}

TEST(DeepLinkArguments, OnlyASingleArgumentOfARegisteredSchemeIsALink) {
    const std::vector<std::string> schemes{"zuvo"};
    const std::vector<std::string> one_link{"ZUVO://Open/x"};
    // Only the scheme is lowercased; the capital in "Open" survives.
    EXPECT_EQ(deep_link_in_arguments(one_link, schemes), "zuvo://Open/x");
    const std::vector<std::string> two_links{"zuvo://a", "zuvo://b"};
    EXPECT_EQ(deep_link_in_arguments(two_links, schemes), std::nullopt);
    const std::vector<std::string> other_scheme{"https://zuvo.example/"};
    EXPECT_EQ(deep_link_in_arguments(other_scheme, schemes), std::nullopt);
    const std::vector<std::string> not_a_url{"open"};
    EXPECT_EQ(deep_link_in_arguments(not_a_url, schemes), std::nullopt);
}

class RunningCopy : public ::testing::Test {
protected:
    zuvo::testing::TemporaryFolder m_folder;
    // Built from the folder's path, so it has to be declared after `m_folder`.
    platform::Environment m_environment = zuvo::testing::private_zuvo_environment(m_folder.path());
};

// Drives one long-running copy over its standard streams while short-lived copies hand their links
// to it. Both sides get the same private environment, which is how they find each other.
TEST_F(RunningCopy, TakesTheLinksOfSecondCopiesAndKeepsTheNewest32) {
    zuvo::testing::IpcSession running({"--ipc-stdio", "zuvo://launch/1"}, m_environment);
    EXPECT_EQ(running.call(1, "deep_link_watch", {{"onEvent", {{"channel", 7}}}}),
              (json{{"callback", 1}, {"ok", nullptr}}));
    // Taking the launch link empties the queue, so the next link is announced with a count of 1,
    // not 2.
    EXPECT_EQ(running.call(2, "deep_link_take"), (json{{"callback", 2}, {"ok", {"zuvo://launch/1"}}}));

    EXPECT_EQ(zuvo::testing::run_zuvo({"zuvo://open/channel/42"}, m_environment, 15s)->exit_code, 0);
    EXPECT_EQ(running.event(7), (json{{"pending", 1}}));
    EXPECT_EQ(running.call(4, "deep_link_take"), (json{{"callback", 4}, {"ok", {"zuvo://open/channel/42"}}}));
    // A second take finds nothing: links are handed out once.
    EXPECT_EQ(running.call(5, "deep_link_take"), (json{{"callback", 5}, {"ok", json::array()}}));

    // A copy without a link only brings the window forward.
    EXPECT_EQ(zuvo::testing::run_zuvo({}, m_environment, 15s)->exit_code, 0);

    // The 33 links go one past the limit of 32. The counts rise from 1 to 32 and stay there for
    // the last one, and link 1 is dropped, so links 2 to 33 are expected, oldest first.
    std::vector<std::string> newest;
    for (int index = 1; index <= 33; ++index) {
        const std::string link = "zuvo://open/" + std::to_string(index);
        ASSERT_EQ(zuvo::testing::run_zuvo({link}, m_environment, 15s)->exit_code, 0) << link;
        // Checked before the next copy starts, so links arrive in a known order. The first round
        // also shows that the copy without a link sent no event, as the event read here is already
        // that of link 1.
        ASSERT_EQ(running.event(7), (json{{"pending", std::min(index, 32)}})) << link;
        if (index > 1) {
            newest.push_back(link);
        }
    }
    EXPECT_EQ(running.call(6, "deep_link_take"), (json{{"callback", 6}, {"ok", newest}}));

    running.close_input();
    EXPECT_EQ(running.wait_for_exit(15s)->exit_code, 0);
}

}  // namespace
}  // namespace zuvo::app::deep_links
