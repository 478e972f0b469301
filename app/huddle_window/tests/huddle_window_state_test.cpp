// The huddle window state's own reads: the connected view and the attachment check.
#include <gtest/gtest.h>

#include "app/huddle_window/huddle_window.hpp"
#include "testing/recording_shell.hpp"

namespace zuvo::app::huddle_window::state_reads {
namespace {

using records::DiscussionAttachment;

const std::string huddle_id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// The url and the kind are the same for all attachments made here, so a lookup can tell them apart
// by source and name alone.
records::DiscussionAttachment attachment(std::optional<std::string> source, std::optional<std::string> name) {
    DiscussionAttachment made;
    made.url = "https://relay.example/media/file";
    made.kind = "file";
    made.source = std::move(source);
    made.name = std::move(name);
    return made;
}

records::View view_with(std::string phase, std::vector<DiscussionAttachment> attachments) {
    records::View view;
    view.id = huddle_id;
    view.phase = std::move(phase);
    records::Discussion discussion;
    discussion.status = "ready";
    // The wanted attachment sits in a later row, after others.
    discussion.rows.resize(2);
    discussion.rows[0].attachments.push_back(attachment("zuvo-media://other", "other.txt"));
    discussion.rows[1].attachments = std::move(attachments);
    view.discussion = std::move(discussion);
    return view;
}

class HuddleWindowStateTest : public ::testing::Test {
protected:
    // Replaces the whole entry, so a later `show` leaves nothing of an earlier view behind. The
    // channel id 3 is what the connected view's actions are later compared with. A failed
    // `ASSERT_TRUE` returns from this helper but does not stop the test that called it.
    void show(records::View view) {
        ASSERT_TRUE(host.with_entry([&](HuddleWindow::Entry& entry) {
            entry = HuddleWindowEntry{std::move(view), platform::shell::EventChannel(page, 3), std::nullopt};
        }));
    }

    HuddleWindow host;
    std::shared_ptr<zuvo::testing::RecordingPage> page = std::make_shared<zuvo::testing::RecordingPage>();
};

TEST_F(HuddleWindowStateTest, AnAttachmentIsFoundOnlyByItsSourceAndNameWhileTheHuddleIsConnected) {
    // Nothing has been shown yet, so this covers the state without an entry.
    EXPECT_FALSE(huddle_window_has_attachment(host, "zuvo-media://a", "a.txt"));
    show(view_with("connected",
                   {attachment("zuvo-media://a", "a.txt"), attachment("zuvo-media://b", std::nullopt),
                    attachment(std::nullopt, "c.txt")}));
    struct Case {
        const char* source;
        const char* name;
        bool found;
    };
    // An attachment without a name is found by the empty name, but one without a source is not
    // found by the empty source. Names must match exactly: "A.txt" does not find "a.txt". The last
    // case sits in the first row, which shows that the search is not limited to one row.
    for (const Case& check : {
             Case{"zuvo-media://a", "a.txt", true},
             Case{"zuvo-media://a", "A.txt", false},
             Case{"zuvo-media://a", "", false},
             Case{"zuvo-media://b", "", true},
             Case{"zuvo-media://b", "b.txt", false},
             Case{"", "c.txt", false},
             Case{"zuvo-media://other", "other.txt", true},
         }) {
        EXPECT_EQ(huddle_window_has_attachment(host, check.source, check.name), check.found)
            << check.source << " " << check.name;
    }
    // The same attachment was found while connected, so the phase alone makes the difference here.
    for (const char* phase : {"connecting", "incoming", "leaving"}) {
        show(view_with(phase, {attachment("zuvo-media://a", "a.txt")}));
        EXPECT_FALSE(huddle_window_has_attachment(host, "zuvo-media://a", "a.txt")) << phase;
    }
    // A connected huddle may have no discussion at all, and the lookup must answer false instead
    // of reading the empty optional.
    records::View without = view_with("connected", {});
    without.discussion.reset();
    show(std::move(without));
    EXPECT_FALSE(huddle_window_has_attachment(host, "zuvo-media://other", "other.txt"));
}

TEST_F(HuddleWindowStateTest, TheConnectedViewGivesItsIdAndActionsAndAPoisonedStateGivesNothing) {
    EXPECT_FALSE(huddle_window_connected_view(host));
    show(view_with("connecting", {}));
    EXPECT_FALSE(huddle_window_connected_view(host));
    show(view_with("connected", {}));
    const auto connected = huddle_window_connected_view(host);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->id, huddle_id);
    EXPECT_EQ(connected->actions.id(), 3u);

    // An exception inside `with_entry` reaches the caller and also poisons the state: the next
    // `with_entry` gives an error instead of running its function. The connected view stored above
    // is then out of reach, so both reads answer as if there were none.
    EXPECT_THROW(
        static_cast<void>(host.with_entry([](HuddleWindow::Entry&) { throw std::runtime_error("failed"); })),
        std::runtime_error);
    EXPECT_EQ(host.with_entry([](HuddleWindow::Entry&) {}).error(), huddle_window_unavailable_text);
    EXPECT_FALSE(huddle_window_connected_view(host));
    EXPECT_FALSE(huddle_window_has_attachment(host, "zuvo-media://other", "other.txt"));
}

}  // namespace
}  // namespace zuvo::app::huddle_window::state_reads
