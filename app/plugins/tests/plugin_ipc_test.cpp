// The plugin commands through the real program, `zuvo --ipc-stdio`, with a plugin home of the
// test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json/writer.hpp"
#include "testing/ipc_session.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"
#include "testing/text_order.hpp"

namespace zuvo::app::plugins {
namespace {

using Json = nlohmann::json;
using zuvo::testing::IpcSession;

// The fourteen keys of a catalog row in the order they are written. One test uses the list for
// presence and another for order, so a new key has to go in at its place, and the row size checked
// below has to change with it.
constexpr const char* catalog_row_keys[] = {"manifest",
                                            "source",
                                            "enabled",
                                            "revision",
                                            "previous",
                                            "hasSignature",
                                            "rollbackBlockedReason",
                                            "reloadable",
                                            "updateSource",
                                            "error",
                                            "publisher",
                                            "readmeRevision",
                                            "iconPngRevision",
                                            "iconJpgRevision"};

// Binary mode keeps the bytes as stored, which the backup comparison relies on. A file that cannot
// be opened reads as empty text.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Each test runs the program as a child and talks to it over its standard streams. The plugin home
// belongs to the test and not to the session, so a program started again in the same test finds
// the same profile.
class PluginsOverIpc : public ::testing::Test {
protected:
    std::unique_ptr<IpcSession> start(platform::Environment extra = {}) {
        auto environment = zuvo::testing::private_zuvo_environment(m_folder.path());
        environment["ZUVOCTL_HOME"] = m_home.string();
        // Applied last, so a test can override what is set above, as the relative home test does
        // with ZUVOCTL_HOME.
        for (auto& [name, value] : extra) {
            environment[name] = value;
        }
        return std::make_unique<IpcSession>(zuvo::testing::zuvo_program(),
                                            std::vector<std::string>{"--ipc-stdio"}, environment);
    }

    // {"ok": …} or {"err": …} of the call.
    Json call(IpcSession& session, const std::string& command, Json payload = Json::object()) {
        // Incremented before use, so the first call of a test is number 1. The tests that compare
        // whole answer lines count on this.
        const auto answer = session.call(++m_callback, command, std::move(payload));
        if (!answer) {
            // A bare string has neither "ok" nor "err", so it cannot match an expected answer and
            // shows its text in the failure.
            return Json("no answer to " + command);
        }
        Json without = *answer;
        // The callback number differs from call to call; without it, answers can be compared with
        // fixed values and with each other.
        without.erase("callback");
        return without;
    }
    static Json err(const std::string& text) { return Json{{"err", text}}; }

    std::filesystem::path profile() const { return m_home / "profiles" / "default"; }

    zuvo::testing::TemporaryFolder m_folder;
    // Declared after m_folder because it is built from it. The fixture only names this folder and
    // does not create it.
    std::filesystem::path m_home = m_folder / "plugin-home";
    std::uint64_t m_callback = 0;
};

TEST_F(PluginsOverIpc, TheCatalogListsTheBuiltInPagesAndChangesAnswerTheirTexts) {
    auto session = start();
    const Json catalog = call(*session, "plugin_catalog");
    ASSERT_TRUE(catalog.contains("ok")) << catalog.dump();
    EXPECT_EQ(catalog["ok"]["status"], "ready");
    EXPECT_EQ(catalog["ok"]["externalPluginsPaused"], false);
    EXPECT_EQ(catalog["ok"]["catalog"]["profile"], "default");
    EXPECT_EQ(catalog["ok"]["catalog"]["location"], profile().string());
    const Json& rows = catalog["ok"]["catalog"]["plugins"];
    // The number of bundled rows. The totals of 29 and 30 in the install test build on it, so a
    // new bundled page changes those as well.
    ASSERT_EQ(rows.size(), 28u);
    for (const Json& row : rows) {
        // Fourteen entries together with the fourteen listed keys means there is no key beyond the
        // list.
        EXPECT_EQ(row.size(), 14u);
        for (const char* key : catalog_row_keys) {
            EXPECT_TRUE(row.contains(key)) << key;
        }
        EXPECT_EQ(row["source"], "bundled");
        EXPECT_TRUE(row["updateSource"].is_null());
    }

    struct Case {
        const char* action;
        const char* id;
        const char* text;
    };
    // The rows also fix the order of the checks. "Enable" for a bundled page is refused as an
    // action, since actions are matched by case, but for demo.none the missing plugin is reported
    // first. Demo.a fails on its capital letter before it is looked up.
    const Case refusals[] = {
        {"disable", "zuvo.channels", "Channels is required and cannot be disabled"},
        {"Enable", "zuvo.todos", "Bundled pages can only be enabled or disabled"},
        {"remove", "zuvo.todos", "Bundled pages can only be enabled or disabled"},
        {"enable", "zuvo.emoji", "Built-in conversation features cannot be managed as plugins"},
        {"enable", "Demo.a", "Invalid identifier (use lowercase letters, digits, dots or hyphens)"},
        {"enable", "demo.none", "Plugin is not installed"},
        {"Enable", "demo.none", "Plugin is not installed"},
    };
    for (const Case& refusal : refusals) {
        EXPECT_EQ(call(*session, "plugin_change", {{"action", refusal.action}, {"id", refusal.id}}),
                  err(refusal.text))
            << refusal.action << " " << refusal.id;
    }
    // A required page cannot be disabled, but enabling it is accepted.
    const Json enabled = call(*session, "plugin_change", {{"action", "enable"}, {"id", "zuvo.channels"}});
    EXPECT_EQ(enabled["ok"]["status"], "ready");
    // Bundled pages have no module to hand out this way, even when asked with their own revision
    // marker.
    EXPECT_EQ(call(*session, "plugin_module", {{"id", "zuvo.agents"}, {"revision", "bundled"}}),
              err("Plugin is not installed"));
}

// The catalog answers reach the page as their writers wrote them: the status first, each row's
// fourteen keys in their declared order, the nested records in their own.
TEST_F(PluginsOverIpc, CatalogAnswersKeepTheirWrittenKeyOrder) {
    auto session = start();
    // Returns the raw answer line. The usual Json type sorts object keys when it parses, so call()
    // could not show the order in which they were written.
    const auto send = [&](const std::string& command, const Json& payload) {
        session->send({{"cmd", command}, {"callback", ++m_callback}, {"payload", payload}});
        return session->answer_line(m_callback).value_or("no answer to " + command);
    };
    const std::string catalog = send("plugin_catalog", Json::object());
    // Callback 1 is the first request of the session. The path goes through the JSON writer so
    // that characters needing an escape match the answer.
    const std::string head =
        R"({"callback":1,"ok":{"status":"ready","catalog":{"profile":"default","location":)" +
        zuvo::json::dump(Json(profile().string())) + R"(,"plugins":[{"manifest":{"id":)";
    EXPECT_EQ(catalog.substr(0, head.size()), head);
    const std::string tail = R"(]},"externalPluginsPaused":false}})";
    // Fatal, because the subtraction below would wrap around for an answer shorter than the tail.
    ASSERT_GT(catalog.size(), tail.size());
    EXPECT_EQ(catalog.substr(catalog.size() - tail.size()), tail);
    const auto ordered = zuvo::testing::in_text_order(catalog);
    // Nothing but the order was left to chance: the line is exactly its ordered reading, written.
    EXPECT_EQ(ordered.dump(), catalog);
    const auto& rows = ordered["ok"]["catalog"]["plugins"];
    ASSERT_EQ(rows.size(), 28u);
    const std::vector<std::string> row_keys(std::begin(catalog_row_keys), std::end(catalog_row_keys));
    for (const auto& row : rows) {
        EXPECT_EQ(zuvo::testing::keys_in_text_order(row), row_keys);
        const auto manifest = zuvo::testing::keys_in_text_order(row["manifest"]);
        // Guards the iterator range below. Only the first three keys are fixed, as a manifest may
        // have more.
        ASSERT_GE(manifest.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(manifest.begin(), manifest.begin() + 3),
                  (std::vector<std::string>{"id", "name", "apiVersion"}));
    }

    // This manifest puts name before id on purpose. The preview and the catalog must give it with
    // id first, which shows that manifests are written anew and not passed through as text.
    const Json upload = {
        {"source", "drop"},
        {"files",
         {{{"path", "a/manifest.json"}, {"text", R"({"name":"Sample","id":"demo.a","apiVersion":1})"}},
          {{"path", "a/plugin.js"}, {"text", "export default 'a';"}}}}};
    const std::string preview = send("plugin_import_folder", {{"upload", upload}});
    const auto preview_value = zuvo::testing::in_text_order(preview);
    EXPECT_EQ(preview_value.dump(), preview);
    EXPECT_EQ(zuvo::testing::keys_in_text_order(preview_value["ok"]),
              (std::vector<std::string>{"token", "source", "commit", "candidates", "warnings"}));
    ASSERT_EQ(preview_value["ok"]["candidates"].size(), 1u);
    EXPECT_EQ(zuvo::testing::keys_in_text_order(preview_value["ok"]["candidates"][0]),
              (std::vector<std::string>{"path", "manifest", "revision", "publisher", "readmeRevision",
                                        "iconPngRevision", "iconJpgRevision"}));
    EXPECT_NE(preview.find(R"("manifest":{"id":"demo.a","name":"Sample","apiVersion":1})"), std::string::npos)
        << preview;

    // The token is read from the ordered preview, and this is the third request, hence callback 3
    // below.
    const std::string installed =
        send("plugin_import_install", {{"token", preview_value["ok"]["token"]}, {"path", "a"}});
    EXPECT_TRUE(installed.starts_with(R"({"callback":3,"ok":{"status":"ready","catalog":{"profile":)"))
        << installed;
    const auto installed_value = zuvo::testing::in_text_order(installed);
    EXPECT_EQ(installed_value.dump(), installed);
    const auto& added = installed_value["ok"]["catalog"]["plugins"].back();
    EXPECT_EQ(zuvo::testing::keys_in_text_order(added), row_keys);
    // The stored manifest comes back in the declared order as well, after the install.
    EXPECT_EQ(added["manifest"].dump(), R"({"id":"demo.a","name":"Sample","apiVersion":1})");
}

TEST_F(PluginsOverIpc, AnUnreadableRegistryAsksForRecoveryWhichKeepsItsBytes) {
    std::filesystem::create_directories(profile());
    // Written before the program starts, so the first command already meets the unreadable
    // registry.
    zuvo::testing::write_file(profile() / "registry.json", "garbage");
    auto session = start();
    const Json recovery = call(*session, "plugin_catalog");
    ASSERT_TRUE(recovery.contains("ok")) << recovery.dump();
    EXPECT_EQ(recovery["ok"]["status"], "recovery");
    EXPECT_EQ(recovery["ok"]["canReset"], true);
    // The wording is taken from the answer and not fixed here; the checks below need only the same
    // reason each time.
    const std::string reason = recovery["ok"]["reason"];
    EXPECT_FALSE(reason.empty());
    // Asked a second time as a raw line to see the key order: status, reason, canReset. The lookup
    // through call() was number 1, so this one is 2.
    session->send({{"cmd", "plugin_catalog"}, {"callback", ++m_callback}, {"payload", Json::object()}});
    EXPECT_EQ(session->answer_line(m_callback), R"({"callback":2,"ok":{"status":"recovery","reason":)" +
                                                    zuvo::json::dump(Json(reason)) + R"(,"canReset":true}})");
    EXPECT_EQ(call(*session, "plugin_change", {{"action", "disable"}, {"id", "zuvo.todos"}}), err(reason));
    // This refusal depends on the id alone and comes ahead of the unreadable registry, which would
    // otherwise have answered with the reason.
    EXPECT_EQ(call(*session, "plugin_change", {{"action", "enable"}, {"id", "zuvo.mentions"}}),
              err("Built-in conversation features cannot be managed as plugins"));

    const Json recovered = call(*session, "plugin_recover");
    EXPECT_EQ(recovered["ok"]["status"], "ready");
    EXPECT_EQ(recovered["ok"]["catalog"]["plugins"].size(), 28u);
    // Fixes the exact size of the registry file that recovery writes, so a change to its format or
    // default content shows up here.
    EXPECT_EQ(std::filesystem::file_size(profile() / "registry.json"), 89u);
    std::vector<std::string> backups;
    for (const auto& entry : std::filesystem::directory_iterator(profile())) {
        if (entry.path().filename().string().starts_with("registry-backup-")) {
            backups.push_back(file_text(entry.path()));
        }
    }
    // Exactly one backup, holding the old bytes unchanged.
    EXPECT_EQ(backups, std::vector<std::string>{"garbage"});
}

TEST_F(PluginsOverIpc, ADroppedFolderIsPreviewedInstalledEnabledAndServed) {
    auto session = start();
    const auto manifest = [](const std::string& id) {
        return R"({"id":")" + id + R"(","name":"Sample","apiVersion":1})";
    };
    // Two plugins in sibling folders, so one preview offers two candidates.
    const Json upload = {{"source", "drop"},
                         {"files",
                          {{{"path", "a/manifest.json"}, {"text", manifest("demo.a")}},
                           {{"path", "a/plugin.js"}, {"text", "export default 'a';"}},
                           {{"path", "b/manifest.json"}, {"text", manifest("demo.b")}},
                           {{"path", "b/plugin.js"}, {"text", "export default 'b';"}}}}};
    const Json preview = call(*session, "plugin_import_folder", {{"upload", upload}});
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    EXPECT_EQ(preview["ok"]["source"], "Dropped folder: drop");
    EXPECT_TRUE(preview["ok"].contains("commit"));
    EXPECT_TRUE(preview["ok"]["commit"].is_null());
    ASSERT_EQ(preview["ok"]["candidates"].size(), 2u);
    // Seven keys, the same ones CatalogAnswersKeepTheirWrittenKeyOrder lists by name.
    EXPECT_EQ(preview["ok"]["candidates"][0].size(), 7u);
    const Json token = preview["ok"]["token"];

    EXPECT_EQ(call(*session, "plugin_import_install", {{"token", token}, {"path", "a"}})["ok"]["status"],
              "ready");
    // The same token installs a second candidate, so an install does not use the preview up.
    const Json both = call(*session, "plugin_import_install", {{"token", token}, {"path", "b"}});
    const Json& rows = both["ok"]["catalog"]["plugins"];
    // 28 bundled rows plus the two installed ones, which follow at positions 28 and 29.
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[28]["manifest"]["id"], "demo.a");
    EXPECT_EQ(rows[29]["manifest"]["id"], "demo.b");
    // A new plugin starts disabled, so its code is not served until someone enables it.
    EXPECT_EQ(rows[28]["enabled"], false);
    EXPECT_TRUE(rows[28]["updateSource"].is_null());
    const std::string revision = rows[28]["revision"];

    EXPECT_EQ(call(*session, "plugin_import_discard", {{"token", token}}), Json({{"ok", nullptr}}));
    EXPECT_EQ(call(*session, "plugin_import_install", {{"token", token}, {"path", "a"}}),
              err("This import preview expired. Choose the source again."));

    // The revision is right; the plugin is refused because it is not enabled yet.
    EXPECT_EQ(call(*session, "plugin_module", {{"id", "demo.a"}, {"revision", revision}}),
              err("Plugin was disabled or updated; refresh the catalog"));
    call(*session, "plugin_change", {{"action", "enable"}, {"id", "demo.a"}});
    EXPECT_EQ(call(*session, "plugin_module", {{"id", "demo.a"}, {"revision", revision}}),
              Json({{"ok", "export default 'a';"}}));
    // Now the plugin is enabled and the revision is wrong, which gives the same text.
    EXPECT_EQ(call(*session, "plugin_module", {{"id", "demo.a"}, {"revision", std::string(64, '0')}}),
              err("Plugin was disabled or updated; refresh the catalog"));
    // A frame for the page is opened only where the module would be served.
    const Json frame = call(*session, "plugin_frame_open", {{"id", "demo.a"}, {"revision", revision}});
    ASSERT_TRUE(frame.contains("ok")) << frame.dump();
    EXPECT_TRUE(frame["ok"].get<std::string>().starts_with("zuvo-plugin://")) << frame.dump();
    // Opening the same plugin again gives another address, so two frames of one plugin stay apart.
    EXPECT_NE(call(*session, "plugin_frame_open", {{"id", "demo.a"}, {"revision", revision}}), frame);
    // Closing forgets the frame; an address the core does not hold is no fault.
    for (const Json& address :
         {frame["ok"], frame["ok"], Json("zuvo-plugin://unknown/"), Json("https://a/")}) {
        EXPECT_EQ(call(*session, "plugin_frame_close", {{"address", address}}), Json({{"ok", nullptr}}))
            << address;
    }
    // demo.b was not enabled, and the revision passed is the one read from demo.a's row.
    EXPECT_EQ(call(*session, "plugin_frame_open", {{"id", "demo.b"}, {"revision", revision}}),
              err("Plugin was disabled or updated; refresh the catalog"));
    // A dropped upload leaves no folder behind that could be compared later.
    EXPECT_EQ(call(*session, "plugin_update_check", {{"id", "demo.a"}}),
              err("Plugin has no saved folder source"));
    EXPECT_EQ(call(*session, "plugin_change", {{"action", "rollback"}, {"id", "demo.a"}}),
              err("No previous revision"));
    // 30 rows less the removed one.
    EXPECT_EQ(
        call(*session, "plugin_change", {{"action", "remove"}, {"id", "demo.b"}})["ok"]["catalog"]["plugins"]
            .size(),
        29u);

    // Safe mode pauses external plugins without hiding them.
    session.reset();
    auto safe = start({{"ZUVOCTL_SAFE_MODE", "1"}});
    const Json paused = call(*safe, "plugin_catalog");
    EXPECT_EQ(paused["ok"]["externalPluginsPaused"], true);
    EXPECT_EQ(paused["ok"]["catalog"]["plugins"].size(), 29u);
    // The plugin was enabled before the restart and the revision still fits, so safe mode is what
    // refuses it.
    EXPECT_EQ(call(*safe, "plugin_module", {{"id", "demo.a"}, {"revision", revision}}),
              err("External plugins are disabled in safe mode"));
    EXPECT_EQ(call(*safe, "plugin_frame_open", {{"id", "demo.a"}, {"revision", revision}}),
              err("External plugins are disabled in safe mode"));
}

TEST_F(PluginsOverIpc, WithoutAHomeOfItsOwnTheProfileLivesInTheApplicationDataFolder) {
    // Built without start(), which would set ZUVOCTL_HOME. The private environment still keeps the
    // profile out of the user's own configuration folder.
    auto environment = zuvo::testing::private_zuvo_environment(m_folder.path());
    IpcSession session(zuvo::testing::zuvo_program(), {"--ipc-stdio"}, environment);
    const Json catalog = call(session, "plugin_catalog");
    EXPECT_EQ(catalog["ok"]["catalog"]["location"],
              (std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "com.zuvo.app.desktop" /
               "profiles" / "default")
                  .string());
}

TEST_F(PluginsOverIpc, ARelativePluginHomeIsEveryManagerCommandsFailure) {
    // Replaces the home that start() sets by default. The program still starts and reports the
    // problem in the answers of the commands.
    auto session = start({{"ZUVOCTL_HOME", "relative/home"}});
    // Payloads carry all required arguments, so the failure seen is the home's and not a missing
    // key's.
    const std::pair<const char*, Json> calls[] = {
        {"plugin_catalog", Json::object()},
        {"plugin_change", {{"action", "enable"}, {"id", "zuvo.todos"}}},
        {"plugin_reload", {{"id", "demo.a"}}},
        {"plugin_module", {{"id", "demo.a"}, {"revision", "bundled"}}},
        {"plugin_recover", Json::object()},
        {"plugin_update_check", {{"id", "demo.a"}}},
        {"plugin_update_preview", {{"id", "demo.a"}}},
        {"plugin_import_install", {{"token", "t"}, {"path", "a"}}},
    };
    for (const auto& [command, payload] : calls) {
        EXPECT_EQ(call(*session, command, payload), err("Plugin home must be an absolute path")) << command;
    }
    // The headless shell has no picker: a folder import without an upload is a cancelled one.
    EXPECT_EQ(call(*session, "plugin_import_folder"), Json({{"ok", nullptr}}));
}

}  // namespace
}  // namespace zuvo::app::plugins
