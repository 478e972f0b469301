#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/ipc_session.hpp"

namespace zuvo::testing {

// The person as the archive tests sign them in (the key of 32 bytes of 1), and an agent of theirs
// (32 bytes of 7) whose observer events nostr-tools makes for the person.
std::string archive_person();
std::string archive_agent();

// Observer events of the agent for the person, made and sealed by nostr-tools in Node: each of
// kind 24200 (with its telemetry frame tag) or 44200, dated `created_at`, with a JSON plaintext.
struct ObserverOrder {
    std::uint16_t kind = 24200;
    std::int64_t created_at = 0;
    std::string plaintext = R"({"n":0})";
};
std::vector<nlohmann::json> make_observer_events(const std::vector<ObserverOrder>& orders);

// A real Zuvo, `zuvo --ipc-stdio`, with folders of its own below `folder`, driven call by call.
class ArchiveIpcSession {
public:
    explicit ArchiveIpcSession(const std::filesystem::path& folder);

    // The file the archive of this Zuvo lives in.
    [[nodiscard]] std::filesystem::path archive_file() const;
    // Sends a call and gives its callback without waiting.
    std::uint64_t send(const std::string& command, const nlohmann::json& payload);
    // The answer of a callback: the value, or {"err": text}; "no answer" when none came.
    nlohmann::json answer(std::uint64_t callback, std::chrono::milliseconds limit = std::chrono::seconds(30));
    nlohmann::json call(const std::string& command, const nlohmann::json& payload);
    // One `relay_archive` call.
    nlohmann::json archive(const nlohmann::json& request,
                           const std::string& community = "https://relay.example.com",
                           const std::string& viewer = archive_person());

    [[nodiscard]] IpcSession& session() { return *m_session; }

private:
    std::filesystem::path m_home;
    std::unique_ptr<IpcSession> m_session;
    std::uint64_t m_next_callback = 1;
};

}  // namespace zuvo::testing
