/*
 * Pins the built-in plugin manifests: their number, their order, selected host arguments and the
 * rules for reserved ids and default states. Several checks address manifests by position, so
 * inserting or moving one shifts the indexes used here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace {

using namespace zuvo::plugin_manager;

TEST(BundledPlugins, EveryTextParsesAndPassesValidationInItsOrder) {
    const auto& texts = bundled_manifest_texts();
    // A wrong count stops the test at once.
    ASSERT_EQ(texts.size(), 28u);
    std::set<std::string> ids;
    for (const auto& text : texts) {
        const auto manifest = records::parse_plugin_manifest(text);
        ASSERT_TRUE(manifest.has_value()) << manifest.error() << "\n" << text;
        const auto valid = validate_manifest(*manifest);
        EXPECT_TRUE(valid.has_value()) << manifest->id << ": " << valid.error();
        ids.insert(manifest->id);
    }
    // The set drops repeats, so 28 ids from 28 texts means no two manifests share one.
    EXPECT_EQ(ids.size(), 28u);
    const auto manifests = bundled_manifests();
    EXPECT_EQ(manifests.front().id, "zuvo.huddles");
    EXPECT_EQ(manifests[11].id, "zuvo.channels");
    EXPECT_EQ(manifests.back().id, "zuvo.relay-notes");
    EXPECT_EQ(manifests[6].discovery->tags, (std::vector<std::string>{"Essentials", "coding-agents"}));
    // Discovery can be present with an empty tag list.
    EXPECT_FALSE(manifests[4].discovery->tags.size());
}

TEST(BundledPlugins, HostBlocksCarryTheirExactArguments) {
    const auto manifests = bundled_manifests();
    const auto& github = *manifests[12].host;
    ASSERT_EQ(github.commands.size(), 1u);
    EXPECT_EQ(
        github.commands[0].args.back(),
        R"(walk(if type == "object" and (.body | type) == "string" then .body |= .[:1001] else . end))");
    EXPECT_EQ(github.commands[0].max_input_bytes, 4096u);
    EXPECT_EQ(github.processes[0].args[3], "github.com");
    const auto& claude = *manifests[19].host;
    // A raw string, so the backslashes stand as written. As a regular expression the group takes
    // any character but a backslash, or a backslash not followed by "n", and so stops at a
    // written-out \n.
    EXPECT_EQ(claude.processes[4].args[6], R"(Channel: ([^\\]|\\[^n])*)");
    EXPECT_EQ(claude.processes[3].args, std::vector<std::string>{});
    EXPECT_TRUE(claude.files);
    EXPECT_FALSE(claude.mcp);
    const auto& goose = *manifests[21].host;
    EXPECT_TRUE(goose.processes[0].bundled);
    EXPECT_EQ(manifests[20].host->processes[1].id, "codex-sh");
}

TEST(BundledPlugins, ReservedIdentifiersAndDefaultStates) {
    for (const std::string id : {"zuvo.emoji", "zuvo.mentions", "zuvo.channels", "zuvo.relay-notes"}) {
        EXPECT_TRUE(is_reserved_plugin_id(id)) << id;
    }
    // One letter more than a reserved id, which shows that a prefix match is not enough.
    EXPECT_FALSE(is_reserved_plugin_id("zuvo.emojis"));
    EXPECT_FALSE(is_reserved_plugin_id(""));
    EXPECT_FALSE(bundled_enabled_by_default("zuvo.emoji"));
    EXPECT_TRUE(bundled_enabled_by_default("zuvo.channels"));
    // The false entry for Channels has no effect, as it stays enabled. The true entry turns on
    // zuvo.pi, and "acme.huddles" leaves zuvo.huddles alone because overrides go by the full id.
    // zuvo.goose has no entry and keeps its default of off.
    const std::map<std::string, bool> overrides{
        {"zuvo.channels", false}, {"zuvo.pi", true}, {"acme.huddles", false}};
    EXPECT_TRUE(bundled_plugin_enabled("zuvo.channels", overrides));
    EXPECT_TRUE(bundled_plugin_enabled("zuvo.pi", overrides));
    EXPECT_TRUE(bundled_plugin_enabled("zuvo.huddles", overrides));
    EXPECT_FALSE(bundled_plugin_enabled("zuvo.goose", overrides));
}

}  // namespace
