// Any bytes as an older install's agent file: reading it never fails the listing, offers only
// agents with a proper key and name, and keeps every offered agent's relay canonical or empty.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent-controller/app_agent/agent_porting.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "core/text/hex.hpp"
#include "platform/atomic_file.hpp"

namespace {

const std::filesystem::path& fuzz_root() {
    static const std::filesystem::path root = [] {
        // One folder for every run: libFuzzer ends without running exit handlers.
        auto path = std::filesystem::temp_directory_path() / "zuvo-port-fuzz";
        std::filesystem::create_directories(path / "com.zuvo.fuzz.no-legacy" / "agents");
        return path;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace agents = zuvo::agent_controller::app_agent;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto& root = fuzz_root();
    const auto folder = root / "com.zuvo.fuzz.no-legacy" / "agents";
    // The first half is the agent file, the rest its teams file.
    const auto half = text.size() / 2;
    if (!zuvo::platform::write_file_atomically(folder / "managed-agents.json", text.substr(0, half)) ||
        !zuvo::platform::write_file_atomically(folder / "teams.json", text.substr(half))) {
        return 0;
    }
    const agents::PortableLocations locations{.registry_file = root / "agents.json",
                                              .roaming_folder = root,
                                              .application_identifier = "com.zuvo.fuzz"};
    const auto imported = agents::legacy_agent_import(locations, agents::PortSource::Installed);
    if (!imported) {
        return 0;
    }
    for (const auto& agent : imported->agents) {
        if (!zuvo::text::is_lower_hex(agent.pubkey, 64) || agent.name.empty()) {
            std::abort();
        }
        if (!agent.relay.empty() &&
            zuvo::agent_controller::config::normalize_zuvo_origin(agent.relay) != agent.relay) {
            std::abort();
        }
    }
    const auto list = agents::list_portable_agents(locations);
    for (const auto& team : list.teams) {
        if (team.members.empty() || team.name.empty()) {
            std::abort();
        }
    }
    return 0;
}
