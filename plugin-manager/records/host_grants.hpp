#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace zuvo::plugin_manager::records {

// A host command that a plugin may run, under the name the plugin asks for it by.
struct HostCommand {
    std::string id;
    std::string program;
    std::vector<std::string> args;
    std::optional<std::uint64_t> max_input_bytes;
    std::optional<std::uint64_t> max_output_bytes;

    friend bool operator==(const HostCommand&, const HostCommand&) = default;

    static constexpr auto json_description =
        json::record(
            "HostCommand", json::field("id", &HostCommand::id), json::field("program", &HostCommand::program),
            json::field("args", &HostCommand::args),
            json::field("maxInputBytes", &HostCommand::max_input_bytes).defaulted().omitted_when_absent(),
            json::field("maxOutputBytes", &HostCommand::max_output_bytes).defaulted().omitted_when_absent())
            .refuse_unknown_keys();
};

// A process that a plugin may start; `bundled` marks a program the application itself provides.
struct HostProcess {
    std::string id;
    std::string program;
    std::vector<std::string> args;
    bool bundled = false;

    friend bool operator==(const HostProcess&, const HostProcess&) = default;

    static constexpr auto json_description =
        json::record("HostProcess", json::field("id", &HostProcess::id),
                     json::field("program", &HostProcess::program),
                     json::field("args", &HostProcess::args).defaulted(),
                     json::field("bundled", &HostProcess::bundled).defaulted().omitted_when_false())
            .refuse_unknown_keys();
};

// The host services a plugin asks for. The default record declares nothing; it is still written
// with its command and origin lists, so a written block is never an empty object.
struct HostGrants {
    std::vector<std::string> agent_hooks;
    std::vector<HostCommand> commands;
    std::vector<std::string> network_origins;
    std::vector<HostProcess> processes;
    bool mcp = false;
    bool files = false;

    friend bool operator==(const HostGrants&, const HostGrants&) = default;

    static constexpr auto json_description =
        json::record("HostGrants",
                     json::field("agentHooks", &HostGrants::agent_hooks).defaulted().omitted_when_empty(),
                     json::field("commands", &HostGrants::commands).defaulted(),
                     json::field("networkOrigins", &HostGrants::network_origins).defaulted(),
                     json::field("processes", &HostGrants::processes).defaulted().omitted_when_empty(),
                     json::field("mcp", &HostGrants::mcp).defaulted().omitted_when_false(),
                     json::field("files", &HostGrants::files).defaulted().omitted_when_false())
            .refuse_unknown_keys();
};

}  // namespace zuvo::plugin_manager::records
