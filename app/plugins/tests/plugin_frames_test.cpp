/*
 * Checks how a call is tied to the plugin frame it came from. A frame opened directly yields its
 * capability at once; a served frame yields a name first, and the first claim on that name hands
 * out the capability. calling_plugin then holds the id and revision a call states against what the
 * frame was opened for, and a call without a frame passes only for a built-in page. The last tests
 * cover the address that carries a frame's name and the document that carries its plugin.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/plugins/plugin_frame_pages.hpp"
#include "app/plugins/plugin_frames.hpp"

namespace zuvo::app::plugins {
namespace {

constexpr std::string_view installed_revision = "a1b2";

// One call to judge: who makes it, which plugin and revision it claims, and whether it should be
// let through.
struct CallerCase {
    const char* name;
    // Whose frame makes the call: none (the application's own page), the frame opened for
    // "notes" at installed_revision, or a capability the core never gave out.
    enum class Frame { OwnPage, NotesFrame, UnknownFrame } frame;
    // What the call says about itself, which may differ from what its frame was opened for.
    std::string id;
    std::string revision;
    bool served;
};

TEST(PluginFrames, EachFrameActsOnlyForItsOwnPlugin) {
    PluginFrames frames;
    const auto notes_frame = frames.open("notes", std::string(installed_revision));
    ASSERT_TRUE(notes_frame) << notes_frame.error().message();
    // Two characters stand for each byte of the capability.
    ASSERT_EQ(notes_frame->size(), 2 * plugin_frame_capability_bytes);
    const std::string installed(installed_revision);
    using Frame = CallerCase::Frame;
    // Without a frame, just the exact lower-case marker "bundled" is served. With the notes frame,
    // id and revision must both match: notes at a1b2 passes, while calendar at a1b2 and notes at
    // c3d4 do not.
    const CallerCase cases[] = {
        {"own page, built-in page", Frame::OwnPage, "calendar", "bundled", true},
        {"own page, installed plugin", Frame::OwnPage, "notes", installed, false},
        {"own page, capitalised marker", Frame::OwnPage, "calendar", "Bundled", false},
        {"frame, itself", Frame::NotesFrame, "notes", installed, true},
        {"frame, another plugin", Frame::NotesFrame, "calendar", installed, false},
        {"frame, a built-in page", Frame::NotesFrame, "calendar", "bundled", false},
        {"frame, itself as built-in", Frame::NotesFrame, "notes", "bundled", false},
        {"frame, another revision", Frame::NotesFrame, "notes", "c3d4", false},
        {"unknown frame", Frame::UnknownFrame, "notes", installed, false},
    };
    for (const CallerCase& call : cases) {
        SCOPED_TRACE(call.name);
        std::optional<std::string> frame;
        if (call.frame == Frame::NotesFrame) {
            frame = *notes_frame;
        } else if (call.frame == Frame::UnknownFrame) {
            // Has the length of a real capability, so it is refused for being unknown and not for
            // its shape.
            frame = std::string(2 * plugin_frame_capability_bytes, '0');
        }
        // An empty optional stands for the application's own page.
        const auto caller = calling_plugin(frames, frame, call.id, call.revision);
        if (call.served) {
            ASSERT_TRUE(caller) << caller.error();
            EXPECT_EQ(caller->id(), call.id);
            EXPECT_EQ(caller->revision(), call.revision);
        } else {
            // Fatal, because reading error() from a result that holds a value is undefined.
            ASSERT_FALSE(caller);
            // The refusal has the same text in each case, so it does not tell the caller which
            // part was wrong.
            EXPECT_EQ(caller.error(), plugin_caller_refused_text);
        }
    }
}

TEST(PluginFrames, EveryFrameHasACapabilityOfItsOwn) {
    PluginFrames frames;
    const auto first = frames.open("notes", "a1b2");
    // Same plugin and revision as the first, so a capability cannot be derived from those two
    // alone, and opening again must not replace the earlier frame.
    const auto second = frames.open("notes", "a1b2");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(frames.find(*first));
    EXPECT_TRUE(frames.find(*second));
}

TEST(PluginFrames, AServedFrameHandsItsCapabilityToItsFirstDocumentOnly) {
    PluginFrames frames;
    const auto name = frames.open_served("notes", "a1b2");
    ASSERT_TRUE(name) << name.error().message();
    ASSERT_EQ(name->size(), 2 * plugin_frame_name_bytes);
    // The name is part of the frame's address, so holding it must not be enough to act for the
    // plugin.
    EXPECT_FALSE(frames.find(*name)) << "a frame's name is no capability";
    // Looking a frame up by name uses nothing up; the claim below still succeeds.
    const auto served = frames.served(*name);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->id(), "notes");
    EXPECT_EQ(served->revision(), "a1b2");

    const auto capability = frames.claim(*name);
    ASSERT_TRUE(capability);
    const auto caller = calling_plugin(frames, capability, "notes", "a1b2");
    ASSERT_TRUE(caller) << caller.error();
    EXPECT_FALSE(frames.claim(*name)) << "a second document at the same address";
    EXPECT_FALSE(frames.claim("unknown"));
    EXPECT_FALSE(frames.served("unknown"));
}

// A frame served for "notes" whose document has claimed its capability.
struct ClaimedFrame {
    // The name is needed to close the frame, the capability to make calls from it.
    std::string name;
    std::optional<std::string> capability;
};

// Returns a value, so it can use only EXPECT. After a failure the capability is empty, which is
// why the tests assert it before going on.
ClaimedFrame claimed_frame(PluginFrames& frames) {
    const auto name = frames.open_served("notes", "a1b2");
    EXPECT_TRUE(name);
    auto capability = name ? frames.claim(*name) : std::nullopt;
    EXPECT_TRUE(capability);
    return {name.value_or(""), std::move(capability)};
}

// Both frames belong to the same plugin and revision, so closing has to go by the frame's name and
// not by its plugin.
TEST(PluginFrames, AClosedFrameActsForNoOneAndLeavesTheOthersOpen) {
    PluginFrames frames;
    const ClaimedFrame closed = claimed_frame(frames);
    const ClaimedFrame kept = claimed_frame(frames);
    ASSERT_TRUE(closed.capability && kept.capability);

    frames.close_served(closed.name);
    // Closing a closed or unknown frame does nothing, and must not touch the other one.
    frames.close_served(closed.name);
    frames.close_served("unknown");
    EXPECT_FALSE(frames.served(closed.name));
    EXPECT_FALSE(frames.find(*closed.capability));
    EXPECT_EQ(calling_plugin(frames, closed.capability, "notes", "a1b2").error(), plugin_caller_refused_text);
    EXPECT_TRUE(frames.served(kept.name));
    EXPECT_TRUE(calling_plugin(frames, kept.capability, "notes", "a1b2"));
}

TEST(PluginFrames, ClosingAllForgetsEveryFrameAndItsCapability) {
    PluginFrames frames;
    const ClaimedFrame served = claimed_frame(frames);
    // Opened directly, so it has a capability but no name; close_all has to reach this kind too.
    const auto direct = frames.open("calendar", "c3d4");
    ASSERT_TRUE(served.capability && direct);

    frames.close_all();
    EXPECT_FALSE(frames.served(served.name));
    EXPECT_FALSE(frames.claim(served.name));
    EXPECT_FALSE(frames.find(*served.capability));
    EXPECT_FALSE(frames.find(*direct));
    // The registry can be used again after close_all.
    const auto reopened = frames.open_served("notes", "a1b2");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(frames.claim(*reopened));
}

TEST(PluginFramePages, AFrameIsNamedByTheHostOfItsAddressOnly) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"zuvo-plugin://ab12/", "ab12"}, {"zuvo-plugin://ab12/module.js?x#y", "ab12"},
        {"zuvo-plugin://ab12", "ab12"},  {"zuvo-plugin:///", std::nullopt},
        {"local://ab12/", std::nullopt}, {"https://ab12/", std::nullopt},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(plugin_frame_name(address), name) << address;
    }
    // Building an address and reading it back must return the same name.
    EXPECT_EQ(plugin_frame_name(plugin_frame_address("cd34")), "cd34");
}

TEST(PluginFramePages, TheDocumentNamesItsPluginWithoutLettingTheNameWriteMarkup) {
    // Written as it stands, this id would end the attribute at its quote and open a script
    // element. The escaped form checked below keeps it inside the attribute.
    const std::string document = plugin_frame_document(PluginCaller::plugin_frame("a\"><script>", "b1"));
    EXPECT_NE(document.find(R"(data-plugin-id="a&quot;&gt;&lt;script&gt;")"), std::string::npos) << document;
    EXPECT_NE(document.find(R"(data-plugin-revision="b1")"), std::string::npos);
    EXPECT_NE(document.find(R"(<script type="module" src="/module.js"></script>)"), std::string::npos);
}

}  // namespace
}  // namespace zuvo::app::plugins
