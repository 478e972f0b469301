/*
 * Pins the exact JSON text that the encoders give for catalog rows, catalog status records and
 * import previews. Small fixtures build a manifest and a row with as little set as possible, and
 * each test changes fields on top and compares whole texts or long runs of them. Key order, nulls
 * and left-out keys are therefore all part of what is checked.
 */
#include "app/plugins/plugin_views.hpp"

#include <gtest/gtest.h>

namespace zuvo::app::plugins {
namespace {

namespace pm = plugin_manager;
namespace records = plugin_manager::records;

// The three empty optionals matter: a manifest leaves absent parts out, so its text has just `id`,
// `name` and `apiVersion`.
records::Manifest bare_manifest(std::string id) {
    return records::Manifest{std::move(id), "Sample", 1, std::nullopt, std::nullopt, std::nullopt};
}

// Fields not set here keep their defaults, and the nulls and false flags in the expected texts
// come from those.
pm::PluginCatalogEntry built_in_entry() {
    pm::PluginCatalogEntry entry;
    entry.manifest = bare_manifest("zuvo.channels");
    entry.source = "bundled";
    entry.enabled = true;
    entry.revision = "bundled";
    return entry;
}

std::string written_entry(const pm::PluginCatalogEntry& entry) {
    std::string out;
    json::Writer writer(out);
    // An ASSERT macro needs a function returning void, so a failed write is recorded here and the
    // test goes on with whatever text was produced.
    EXPECT_TRUE(write_plugin_catalog_entry(writer, entry).has_value());
    return out;
}

TEST(PluginCatalogView, ABuiltInRowCarriesAllFourteenKeysWithNulls) {
    EXPECT_EQ(written_entry(built_in_entry()),
              R"({"manifest":{"id":"zuvo.channels","name":"Sample","apiVersion":1},"source":"bundled",)"
              R"("enabled":true,"revision":"bundled","previous":null,"hasSignature":false,)"
              R"("rollbackBlockedReason":null,"reloadable":false,"updateSource":null,"error":null,)"
              R"("publisher":null,"readmeRevision":null,"iconPngRevision":null,"iconJpgRevision":null})");
}

TEST(PluginCatalogView, NestedRecordsKeepTheirOmissions) {
    struct Case {
        const char* name;
        records::HostGrants host;
        const char* written;
    };
    // Each case sets few members, to show which ones vanish when unset: `commands` and
    // `networkOrigins` are written even when empty, while `mcp`, `processes` and `files` appear
    // only when set.
    records::HostGrants mcp_alone;
    mcp_alone.mcp = true;
    records::HostGrants one_command;
    // The empty fourth member leaves no key behind; 4096 comes out as `maxOutputBytes`.
    one_command.commands = {{"pull", "gh", {}, std::nullopt, 4096}};
    records::HostGrants one_process;
    one_process.processes = {{"run", "bash", {}, false}};
    one_process.files = true;
    const Case cases[] = {
        {"nothing declared", {}, R"({"commands":[],"networkOrigins":[]})"},
        {"mcp alone", mcp_alone, R"({"commands":[],"networkOrigins":[],"mcp":true})"},
        {"a command with an output limit", one_command,
         R"({"commands":[{"id":"pull","program":"gh","args":[],"maxOutputBytes":4096}],"networkOrigins":[]})"},
        {"a process that is not bundled", one_process,
         R"({"commands":[],"networkOrigins":[],"processes":[{"id":"run","program":"bash","args":[]}],"files":true})"},
    };
    for (const Case& entry : cases) {
        pm::PluginCatalogEntry row = built_in_entry();
        row.manifest.host = entry.host;
        row.manifest.discovery = records::Discovery{std::nullopt, {"code"}};
        const std::string written = written_entry(row);
        // The closing "}," ends the manifest right after `host`, so an extra manifest key behind
        // it would fail the comparison. The rest of the row is left to the test above.
        const std::string expected =
            std::string(
                R"({"manifest":{"id":"zuvo.channels","name":"Sample","apiVersion":1,"discovery":{"tags":["code"]},"host":)") +
            entry.written + "},";
        EXPECT_EQ(written.substr(0, expected.size()), expected) << entry.name;
    }
}

TEST(PluginCatalogView, InstallSourcesShowTheirFormByTheirKeys) {
    pm::PluginCatalogEntry row = built_in_entry();
    row.source = "external";
    row.revision = std::string(64, 'a');
    row.previous = std::string(64, 'b');
    row.has_signature = true;
    row.rollback_blocked_reason = std::string(pm::signed_to_unsigned_text);
    // No tag names the kind of source: a git source is known by `repository`, `reference` and
    // `path`, a reload source by `root` and `path`.
    row.update_source = records::GitSource{"https://git.test/p.git", "main", "plugins/a"};
    EXPECT_NE(
        written_entry(row).find(
            R"("rollbackBlockedReason":"Cannot roll back a signed plugin to an unsigned revision","reloadable":false,)"
            R"("updateSource":{"repository":"https://git.test/p.git","reference":"main","path":"plugins/a"},)"),
        std::string::npos);

    row.reloadable = true;
    row.update_source = records::ReloadSource{"/home/p \"q\"", "."};
    EXPECT_NE(
        written_entry(row).find(R"("reloadable":true,"updateSource":{"root":"/home/p \"q\"","path":"."},)"),
        std::string::npos);

    // A root that is not UTF-8 stops the whole answer.
    row.update_source = records::ReloadSource{std::string("/home/\xff"), "."};
    // The byte 0xff never occurs in UTF-8. The good row stands first to show that one bad row
    // yields an error and not a shortened catalog.
    pm::PluginCatalog catalog{"default", "/p", {built_in_entry(), row}};
    EXPECT_EQ(encode_plugin_catalog_ready(catalog, false).error(), "path contains invalid UTF-8 characters");
}

TEST(PluginCatalogView, StatusRecordsPutTheStatusFirst) {
    const pm::PluginCatalog empty{"work", "/profiles/work", {}};
    EXPECT_EQ(encode_plugin_catalog_ready(empty, true).value(),
              R"({"status":"ready","catalog":{"profile":"work","location":"/profiles/work","plugins":[]},)"
              R"("externalPluginsPaused":true})");
    EXPECT_EQ(encode_plugin_catalog_recovery("bad \"registry\""),
              R"({"status":"recovery","reason":"bad \"registry\"","canReset":true})");
}

TEST(ImportPreviewView, EveryCandidateKeyIsWrittenAndTheCoreKeepsTheRest) {
    pm::ImportPreview preview;
    preview.token = std::string(64, 'c');
    preview.source = "Dropped folder: drop";
    // The two candidates complement each other: `a` has only the PNG icon, `.` has everything but
    // that. Each optional key is thus seen once with a value and once as null, and the differing
    // fill characters reveal swapped fields.
    preview.candidates.push_back({"a", bare_manifest("demo.a"), std::string(64, 'd'), std::nullopt,
                                  std::nullopt, std::string(64, 'e'), std::nullopt});
    preview.candidates.push_back({".", bare_manifest("demo.b"), std::string(64, 'f'), std::string(64, '1'),
                                  std::string(64, '2'), std::nullopt, std::string(64, '3')});
    preview.warnings = {"x: Missing file: x/plugin.js"};
    // Neither the root nor the git source appears in the expected text, so writing either one
    // would break the full comparison below.
    preview.root = "/secret/root";
    preview.git_source = records::GitSource{"https://git.test/p.git", "", "."};
    const std::string c(64, 'c'), d(64, 'd'), e(64, 'e'), f(64, 'f');
    EXPECT_EQ(encode_import_preview(preview),
              R"({"token":")" + c +
                  R"(","source":"Dropped folder: drop","commit":null,"candidates":[)"
                  R"({"path":"a","manifest":{"id":"demo.a","name":"Sample","apiVersion":1},"revision":")" +
                  d + R"(","publisher":null,"readmeRevision":null,"iconPngRevision":")" + e +
                  R"(","iconJpgRevision":null},)"
                  R"({"path":".","manifest":{"id":"demo.b","name":"Sample","apiVersion":1},"revision":")" +
                  f + R"(","publisher":")" + std::string(64, '1') + R"(","readmeRevision":")" +
                  std::string(64, '2') + R"(","iconPngRevision":null,"iconJpgRevision":")" +
                  std::string(64, '3') + R"("}],"warnings":["x: Missing file: x/plugin.js"]})");

    // Emptied lists must stay as `[]`, and a commit that is present replaces the null seen above.
    preview.candidates.clear();
    preview.warnings.clear();
    preview.commit = "0123";
    EXPECT_EQ(encode_import_preview(preview),
              R"({"token":")" + c +
                  R"(","source":"Dropped folder: drop","commit":"0123","candidates":[],"warnings":[]})");
}

}  // namespace
}  // namespace zuvo::app::plugins
