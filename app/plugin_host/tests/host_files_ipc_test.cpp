// plugin_host_read_file and plugin_host_resolve_directory through the test host, from plugin
// frames and from the application's own page.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/installed_plugins.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::plugin_host {
namespace {

using Json = nlohmann::json;

// The host key is added only when files is true, so a manifest made with false declares no grant
// at all, as against one set to false.
Json files_manifest(const std::string& id, bool files) {
    Json manifest = {{"id", id}, {"name", "Files"}, {"apiVersion", 1}};
    if (files) {
        manifest["host"] = {{"files", true}};
    }
    return manifest;
}

Json err(const std::string& text) {
    return {{"err", text}};
}

class HostFilesOverIpc : public ::testing::Test {
protected:
    // The body runs after the members are built, so the temporary folder already exists when
    // hello.txt is written into it.
    HostFilesOverIpc() { testing::write_file(m_file, "hello"); }

    // A frame of std::nullopt makes the call come from the application's own page; a string names
    // the plugin frame it comes from.
    Json read(const std::string& id, const std::string& revision, const std::optional<std::string>& frame) {
        return m_host.call("plugin_host_read_file",
                           {{"id", id}, {"revision", revision}, {"path", m_file.string()}}, frame);
    }
    Json resolve(const std::string& id, const std::string& revision, const std::optional<std::string>& frame,
                 const std::string& path) {
        return m_host.call("plugin_host_resolve_directory",
                           {{"id", id}, {"revision", revision}, {"path", path}}, frame);
    }

    // Declaration order matters here: m_file and m_host are both built from m_folder, which
    // therefore has to come first.
    testing::TemporaryFolder m_folder;
    std::filesystem::path m_file = m_folder / "hello.txt";
    testing::InstalledPluginHost m_host{m_folder / "host"};
};

TEST_F(HostFilesOverIpc, OnlyAPluginWithTheGrantReadsAndOnlyFromItsOwnFrame) {
    const std::string revision = m_host.install(files_manifest("demo.files", true));
    const std::string frame = m_host.open_frame("demo.files", revision);
    // The second plugin has a frame and a revision of its own, so it can serve both as a caller
    // without the grant and as the wrong frame for the first plugin.
    const std::string bare_revision = m_host.install(files_manifest("demo.bare", false));
    const std::string bare_frame = m_host.open_frame("demo.bare", bare_revision);

    // The bytes themselves, never a JSON text of them, so that any byte can travel.
    EXPECT_EQ(read("demo.files", revision, frame), Json({{"bytes", "aGVsbG8="}}));
    // The length is given because a string built from the bare literal would end at its zero byte.
    // The bytes ff 00 split into the six-bit groups 63, 48 and 0, which gives "/wA" and one "=" of
    // padding.
    testing::write_file(m_file, std::string("\xff\0", 2));
    EXPECT_EQ(read("demo.files", revision, frame), Json({{"bytes", "/wA="}}));
    const auto folder = (m_folder / "made" / "here").string();
    EXPECT_EQ(resolve("demo.files", revision, frame, folder), Json({{"ok", folder}}));

    const std::string refused = "This page may not act for that plugin";
    struct Case {
        const char* name;
        std::string id;
        std::string revision;
        std::optional<std::string> frame;
        std::string text;
    };
    // The first case calls from the plugin's own valid frame, so the missing grant is the only
    // ground for refusal. The other three keep the id and revision of the granted plugin and
    // change just the frame.
    const Case cases[] = {
        {"no files grant", "demo.bare", bare_revision, bare_frame, "Files are not declared"},
        {"the application's own page", "demo.files", revision, std::nullopt, refused},
        {"another plugin's frame", "demo.files", revision, bare_frame, refused},
        {"an unknown frame", "demo.files", revision, std::string(64, 'e'), refused},
    };
    for (const Case& call : cases) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(read(call.id, call.revision, call.frame), err(call.text));
        EXPECT_EQ(resolve(call.id, call.revision, call.frame, (m_folder / call.name).string()),
                  err(call.text));
        // Each case asks for a folder with its own name, so a folder found here can only come from
        // that case's refused call.
        EXPECT_FALSE(std::filesystem::exists(m_folder / call.name));
    }
}

TEST_F(HostFilesOverIpc, LookupTextsReachThePage) {
    const std::string old_revision = m_host.install(files_manifest("demo.files", true));
    const std::string old_frame = m_host.open_frame("demo.files", old_revision);
    // Only the name differs from the installed manifest. The old revision and old frame still
    // belong together, so the refusal below comes from the update and not from a mismatch between
    // them.
    Json updated = files_manifest("demo.files", true);
    updated["name"] = "Files, updated";
    m_host.install(updated);
    EXPECT_EQ(read("demo.files", old_revision, old_frame),
              err("Plugin was disabled or updated; refresh the catalog"));
    // This is an assertion because the read below means nothing unless the plugin has really been
    // disabled.
    ASSERT_TRUE(m_host.call("plugin_change", {{"action", "disable"}, {"id", "zuvo.todos"}}).contains("ok"));
    EXPECT_EQ(read("zuvo.todos", "bundled", std::nullopt), err("Bundled plugin is disabled or unavailable"));
}

TEST_F(HostFilesOverIpc, OperationsBeyondTheLimitsAreRefusedAtOnce) {
    const std::string revision = m_host.install(files_manifest("demo.files", true));
    const std::string frame = m_host.open_frame("demo.files", revision);
    // While the hold lasts, reads and folder requests are both turned away. The answer is 20
    // during the hold and 0 after it is lifted.
    EXPECT_EQ(m_host.call("test_hold_file_permits", {{"hold", true}}), Json({{"ok", 20}}));
    const std::string busy = "Too many file operations are under way; try again soon";
    EXPECT_EQ(read("demo.files", revision, frame), err(busy));
    EXPECT_EQ(resolve("demo.files", revision, frame, (m_folder / "later").string()), err(busy));
    // The busy answer has to come before any work on disk, so the refused request must leave no
    // folder behind.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "later"));
    EXPECT_EQ(m_host.call("test_hold_file_permits", {{"hold", false}}), Json({{"ok", 0}}));
    // A successful read after the release shows that the refusals above used up nothing for good.
    EXPECT_TRUE(read("demo.files", revision, frame).contains("bytes"));
}

}  // namespace
}  // namespace zuvo::app::plugin_host
