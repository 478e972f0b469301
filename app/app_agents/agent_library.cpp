/*
 * Lists the agents on this device for the `relay_agent_library` command. The command takes the
 * list file's path from the host, reads the file on the blocking pool and returns the result as
 * JSON. `read_agent_library` keeps one entry per agent, and `library_avatar` decides which
 * pictures may go with it. A picture that doesn't qualify is left out, while a malformed agent
 * fails the whole list.
 */
#include "app/app_agents/agent_library.hpp"

#include <array>
#include <set>

#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "core/json/json.hpp"
#include "core/json/written_json.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::app_agents {
namespace {

// Checks the alphabet once trailing "=" signs are gone: "AA==" is judged as "AA" and passes, "=="
// leaves nothing and fails. The "-" and "_" of URL-safe base64 are refused.
bool is_base64_body(std::string_view body) {
    while (body.ends_with('=')) {
        body.remove_suffix(1);
    }
    if (body.empty()) {
        return false;
    }
    for (const char character : body) {
        const bool letter = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
        if (!letter && !(character >= '0' && character <= '9') && character != '+' && character != '/') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Accepts an embedded image of four types or an https address, each with its own length limit.
std::optional<std::string> library_avatar(std::string_view picture) {
    const std::string_view trimmed = text::trim_unicode_white_space(picture);
    constexpr std::array<std::string_view, 4> image_types = {"png", "jpeg", "webp", "gif"};
    for (const std::string_view type : image_types) {
        const std::string prefix = "data:image/" + std::string(type) + ";base64,";
        if (trimmed.starts_with(prefix) && is_base64_body(trimmed.substr(prefix.size()))) {
            // An embedded image that is too long ends here and is not tried as an address.
            if (trimmed.size() > longest_data_url_avatar) {
                return std::nullopt;
            }
            return std::string(trimmed);
        }
    }
    if (trimmed.size() > longest_https_avatar) {
        return std::nullopt;
    }
    const auto parsed = url::Url::parse(trimmed);
    // Also stops embedded data of other types, such as "data:image/svg+xml", which matched no
    // prefix above: its scheme is not https. Addresses carrying a user name or password are
    // refused too.
    if (!parsed || parsed->scheme() != "https" || !parsed->username().empty() ||
        !parsed->password().empty()) {
        return std::nullopt;
    }
    return parsed->href();
}

std::expected<AgentLibrary, std::string> read_agent_library(const std::filesystem::path& agent_storage_file) {
    const auto agents = agent_controller::records::list_app_agents(agent_storage_file);
    if (!agents) {
        return std::unexpected(std::string(library_unavailable_text));
    }
    AgentLibrary library;
    std::set<std::string, std::less<>> seen;
    for (const auto& agent : *agents) {
        // Skipped before the checks below, so a malformed entry that is deleted or still joining
        // does not spoil the list.
        if (agent.deleted || agent.joining) {
            continue;
        }
        if (!text::is_lower_hex(agent.pubkey, 64) || text::utf16_length(agent.name) > longest_library_name) {
            return std::unexpected(std::string(library_unavailable_text));
        }
        auto avatar = agent.picture ? library_avatar(*agent.picture) : std::nullopt;
        // The first entry for a key wins with its name and picture; later ones are dropped, but
        // only after passing the checks above.
        if (!seen.insert(agent.pubkey).second) {
            continue;
        }
        library.identities.push_back(LibraryIdentity{std::move(avatar), agent.name, agent.pubkey});
    }
    return library;
}

boost::asio::awaitable<dispatch::CommandResult> relay_agent_library(dispatch::CommandInvocation invocation) {
    const auto host = invocation.state<AppAgentHost>("state");
    if (!host) {
        co_return std::unexpected(host.error());
    }
    const auto& storage = (*host)->agent_storage_file();
    if (!storage) {
        co_return std::unexpected(std::string(library_unavailable_text));
    }
    // Captures a copy of the path, so the task doesn't depend on the host.
    auto reading = [storage = *storage] { return read_agent_library(storage); };
    auto job = dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(reading));
    auto outcome = co_await std::move(job);
    // Two layers: the outer failure is the job's own and gets the general text, the inner one
    // comes from `read_agent_library` and is passed on.
    if (!outcome) {
        co_return std::unexpected(std::string(library_unavailable_text));
    }
    if (!*outcome) {
        co_return std::unexpected(std::move(outcome->error()));
    }
    co_return json::WrittenJson(json::write(**outcome));
}

}  // namespace zuvo::app::app_agents
