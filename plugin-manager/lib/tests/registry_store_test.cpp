/*
 * Feeds hand-made registry.json texts to read_plugin_registry and checks both the record that
 * comes back and the file left on disk, because whether a read writes back is part of the
 * behaviour under test. The texts come from registry_text, with the output of installed_text
 * nested in it when an installed plugin is needed, and write_text puts them into the fixture's
 * profile folder. The last test turns to the atomic file write and looks at what it leaves in the
 * target folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/tests/plugin_profile.hpp"
#include "testing/test_files.hpp"

namespace {

using namespace zuvo::plugin_manager;

class RegistryFile : public test_support::PluginProfile {
protected:
    std::filesystem::path file() { return profile_dir() / "registry.json"; }

    void write_text(std::string_view text) {
        std::filesystem::create_directories(profile_dir());
        zuvo::testing::write_file(file(), text);
    }

    // Both object arguments are spliced in raw, so they must already be valid JSON. The result has
    // no white space, which lets a test tell it from a file written back in the pretty layout.
    static std::string registry_text(std::string_view version, std::string_view overrides,
                                     std::string_view installed = "{}") {
        return R"({"version":)" + std::string(version) + R"(,"bundledEnabled":false,"bundledOverrides":)" +
               std::string(overrides) + R"(,"installed":)" + std::string(installed) + "}";
    }

    // The map key and the manifest id are separate arguments so that a test can make them
    // disagree.
    std::string installed_text(std::string_view key, std::string_view id, std::string_view current,
                               bool enabled) {
        return R"({")" + std::string(key) + R"(":{"manifest":{"id":")" + std::string(id) +
               R"(","name":"A plugin","apiVersion":1},"current":")" + std::string(current) +
               R"(","currentSignature":null,"currentSource":null,"previous":null,"previousSignature":null,"previousSource":null,"enabled":)" +
               (enabled ? "true" : "false") + "}}";
    }
};

TEST_F(RegistryFile, MissingFileReadsAsTheEmptyRegistryAndStaysMissing) {
    EXPECT_EQ(read_plugin_registry(profile_dir()).value(), records::Registry{});
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(RegistryFile, ReadsUpToEightMebibytes) {
    auto text = registry_text("2", "{}");
    // White space after the document is legal JSON, so padding reaches the exact limit without
    // changing the record, and one more space below crosses it.
    text.append(plugin_file_size_limit - text.size(), ' ');
    write_text(text);
    EXPECT_TRUE(read_plugin_registry(profile_dir()).has_value());
    write_text(text + " ");
    EXPECT_EQ(read_plugin_registry(profile_dir()).error(), "File exceeds 8 MiB");
}

TEST_F(RegistryFile, VersionOneMigratesAndIsWrittenBack) {
    // The value under "zuvo.agents2" replaces the one under "zuvo.agents", so false and true here
    // end as a single true. Without an agents2 entry, as in the second text below, the old agents
    // value is dropped.
    write_text(registry_text("1", R"({"zuvo.agents":false,"zuvo.agents2":true,"zuvo.pi":true})"));
    const auto registry = read_plugin_registry(profile_dir()).value();
    EXPECT_EQ(registry.version, 2u);
    EXPECT_FALSE(registry.bundled_enabled);
    EXPECT_EQ(registry.bundled_overrides,
              (std::map<std::string, bool>{{"zuvo.agents", true}, {"zuvo.pi", true}}));
    EXPECT_EQ(registry_on_disk(), registry);
    // The input was compact, so finding a space after the colon shows that the file was rewritten
    // in the pretty layout.
    EXPECT_NE(zuvo::testing::read_file(file()).find("\"version\": 2"), std::string::npos);

    write_text(registry_text("1", R"({"zuvo.agents":false})"));
    EXPECT_TRUE(read_plugin_registry(profile_dir()).value().bundled_overrides.empty());
}

TEST_F(RegistryFile, RetiredInstalledEntriesBecomeOverridesInMemoryOnly) {
    const std::string revision(64, 'a');
    const auto text = registry_text("2", "{}", installed_text("zuvo.codex", "zuvo.codex", revision, false));
    write_text(text);
    auto registry = read_plugin_registry(profile_dir()).value();
    EXPECT_TRUE(registry.installed.empty());
    EXPECT_EQ(registry.bundled_overrides, (std::map<std::string, bool>{{"zuvo.codex", false}}));
    // Unlike the version 1 migration, this conversion must leave the file byte for byte as it was.
    EXPECT_EQ(zuvo::testing::read_file(file()), text);

    // A retired entry that was enabled leaves no override; a disabled one becomes false, as above.
    write_text(
        registry_text("2", "{}", installed_text("zuvo.claude-code", "zuvo.claude-code", revision, true)));
    EXPECT_TRUE(read_plugin_registry(profile_dir()).value().bundled_overrides.empty());
    // An override already in the file wins over the retired entry: true stays although the entry
    // says disabled.
    write_text(registry_text("2", R"({"zuvo.codex":true})",
                             installed_text("zuvo.codex", "zuvo.codex", revision, false)));
    EXPECT_EQ(read_plugin_registry(profile_dir()).value().bundled_overrides,
              (std::map<std::string, bool>{{"zuvo.codex", true}}));
}

TEST_F(RegistryFile, RefusesWhatNoOperationCouldUse) {
    const std::string revision(64, 'b');
    const struct {
        std::string text;
        std::string failure;
    } cases[] = {
        {registry_text("3", "{}"), "Unsupported settings version; use a compatible Zuvo or recover settings"},
        {registry_text("2", "{}", installed_text("zuvo.channels", "zuvo.channels", revision, true)),
         "Invalid installed plugin identity"},
        {registry_text("2", "{}", installed_text("acme.one", "acme.two", revision, true)),
         "Invalid installed plugin identity"},
        {registry_text("2", "{}", installed_text("acme.one", "acme.one", std::string(64, 'B'), true)),
         "Invalid artifact revision"},
        {registry_text("2", "{}", installed_text("Acme", "Acme", revision, true)),
         "Invalid identifier (use lowercase letters, digits, dots or hyphens)"},
    };
    for (const auto& each : cases) {
        write_text(each.text);
        EXPECT_EQ(read_plugin_registry(profile_dir()).error(), each.failure) << each.text;
        // A refused file must stay untouched, so that its settings can still be recovered.
        EXPECT_EQ(zuvo::testing::read_file(file()), each.text);
    }
}

TEST_F(RegistryFile, AtomicWriteLeavesNoTemporaryFile) {
    // A bare file name has no parent path, and the write refuses it rather than falling back to
    // the working directory.
    EXPECT_EQ(plugin_write_file_atomically("registry.json", "{}").error(), "Missing parent directory");
    const auto target = profile_dir() / "deeper" / "file.json";
    // Nothing in the test creates "deeper", so the first write has to make it; the second must
    // replace the existing file.
    ASSERT_TRUE(plugin_write_file_atomically(target, "one").has_value());
    ASSERT_TRUE(plugin_write_file_atomically(target, "two").has_value());
    EXPECT_EQ(zuvo::testing::read_file(target), "two");
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "file.json");
    }
    // A folder standing at the target path makes the final step fail, with the system's own error
    // text passed on.
    std::filesystem::create_directories(profile_dir() / "folder.json");
    EXPECT_EQ(plugin_write_file_atomically(profile_dir() / "folder.json", "x").error(),
              "failed to persist temporary file: Is a directory (os error 21)");
}

}  // namespace
