#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "testing/ipc_session.hpp"

namespace zuvo::testing {

// The test host with a plugin home of its own below `folder`, into which tests install plugins
// as the interface does (a dropped folder, previewed, installed, enabled), and whose calls they
// make from the application's own page or from a plugin's frame.
class InstalledPluginHost {
public:
    explicit InstalledPluginHost(const std::filesystem::path& folder, platform::Environment extra = {});

    // Installs and enables a plugin of that manifest (with a module of its own); its revision.
    std::string install(const nlohmann::json& manifest);
    // Opens a frame for the plugin at the revision, as the interface does when it shows it; the
    // frame's capability.
    std::string open_frame(const std::string& id, const std::string& revision);

    // {"ok": …} or {"err": …} of a call, made from the frame of that capability when one is given.
    nlohmann::json call(const std::string& command, nlohmann::json payload,
                        const std::optional<std::string>& frame = std::nullopt);
    // The same, with a limit on the wait for the answer.
    nlohmann::json call_within(const std::string& command, nlohmann::json payload,
                               const std::optional<std::string>& frame, std::chrono::milliseconds limit);

    IpcSession& session() { return *m_session; }

private:
    std::unique_ptr<IpcSession> m_session;
    std::uint64_t m_callback = 0;
};

}  // namespace zuvo::testing
