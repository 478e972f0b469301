/*
 * Drives a test host through the steps a plugin takes before its frames can make calls. The
 * constructor starts the host in a private environment; installing then previews, installs and
 * enables a manifest, giving the revision that opening a frame needs. These steps share one
 * numbered request path with direct calls. An answer without "ok" ends a step with an exception,
 * whereas a direct call hands the answer back for the test to judge.
 */
#include "testing/installed_plugins.hpp"

#include <stdexcept>

namespace zuvo::testing {
namespace {

using Json = nlohmann::json;

// A fixture cannot go on without its plugin; the test fails with the answer that stopped it.
Json expect_ok(const Json& answer, const std::string& step) {
    // `contains` is false on anything but an object, so the plain string that stands for a timeout
    // fails here too, with its text in the message.
    if (!answer.contains("ok")) {
        throw std::runtime_error(step + " failed: " + answer.dump());
    }
    return answer["ok"];
}

}  // namespace

InstalledPluginHost::InstalledPluginHost(const std::filesystem::path& folder, platform::Environment extra) {
    auto environment = private_zuvo_environment(folder);
    environment["ZUVOCTL_HOME"] = (folder / "plugin-home").string();
    // The caller's entries come last and replace defaults of the same name, `ZUVOCTL_HOME`
    // included.
    for (auto& [name, value] : extra) {
        environment.insert_or_assign(name, value);
    }
    m_session =
        std::make_unique<IpcSession>(ipc_test_host_program(), std::vector<std::string>{}, environment);
}

std::string InstalledPluginHost::install(const Json& manifest) {
    const Json upload = {{"source", "drop"},
                         {"files",
                          {{{"path", "p/manifest.json"}, {"text", manifest.dump()}},
                           {{"path", "p/plugin.js"}, {"text", "export default 'p';"}}}}};
    const Json& preview =
        expect_ok(call("plugin_import_folder", {{"upload", upload}}), "plugin_import_folder");
    const Json installed = expect_ok(
        call("plugin_import_install", {{"token", preview["token"]}, {"path", "p"}}), "plugin_import_install");
    // Stays empty when the catalog lists no row with the manifest's id.
    std::string revision;
    for (const Json& row : installed["catalog"]["plugins"]) {
        if (row["manifest"]["id"] == manifest["id"]) {
            revision = row["revision"];
        }
    }
    expect_ok(call("plugin_change", {{"action", "enable"}, {"id", manifest["id"]}}), "plugin_change");
    return revision;
}

std::string InstalledPluginHost::open_frame(const std::string& id, const std::string& revision) {
    return expect_ok(call("test_open_plugin_frame", {{"id", id}, {"revision", revision}}), "opening a frame");
}

Json InstalledPluginHost::call(const std::string& command, Json payload,
                               const std::optional<std::string>& frame) {
    return call_within(command, std::move(payload), frame, std::chrono::seconds(30));
}

Json InstalledPluginHost::call_within(const std::string& command, Json payload,
                                      const std::optional<std::string>& frame,
                                      std::chrono::milliseconds limit) {
    // A fresh number per call, starting at 1, keeps a late answer to a timed-out call from being
    // taken for this one.
    Json message = {{"cmd", command}, {"callback", ++m_callback}, {"payload", std::move(payload)}};
    if (frame) {
        message["frame"] = *frame;
    }
    m_session->send(message);
    auto answer = m_session->answer(m_callback, limit);
    if (!answer) {
        return Json("no answer to " + command);
    }
    // Leaves the outcome without the number, which differs from call to call.
    answer->erase("callback");
    return std::move(*answer);
}

}  // namespace zuvo::testing
