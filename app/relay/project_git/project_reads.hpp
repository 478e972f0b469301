#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/git_read.hpp"
#include "app/records/relay_results.hpp"
#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/project_git/git_context.hpp"
#include "app/relay/project_git/git_read_request.hpp"
#include "platform/cancellation.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::project_git {

inline constexpr std::string_view repository_reads_busy_text = "Repository reads are busy";
inline constexpr std::string_view repository_read_failed_text = "Repository read failed";
inline constexpr std::string_view relay_authentication_encoding_text =
    "Could not encode relay authentication";
inline constexpr std::string_view repository_read_error_text = "Repository content could not be read";
inline constexpr std::string_view repository_read_folder_prefix = "zuvo-project-read-";
inline constexpr std::string_view repository_removal_warning = "Could not remove repository read ";
inline constexpr std::chrono::seconds repository_read_time_limit{12};

struct ProjectReadOptions {
    // Every wait of a read ends 12 seconds after its registration on this clock.
    std::shared_ptr<platform::Clock> clock = std::make_shared<platform::SteadyClock>();
    // Only the test programs set it; Zuvo itself never does, nor reads one from anywhere.
    std::optional<GitTestAuthority> test_authority = std::nullopt;
};

// The managed state behind the project read commands: how its reads keep time and whom their git
// trusts. The running reads and the two read slots are the process's own, shared by every
// instance. Safe from any thread; it never changes after it is made. Making it removes what
// reads of a killed copy left in the temporary folder.
class ProjectReads {
public:
    ProjectReads() : ProjectReads(ProjectReadOptions{}) {}
    explicit ProjectReads(ProjectReadOptions options);

    [[nodiscard]] platform::Clock& clock() const { return *m_options.clock; }
    [[nodiscard]] const ProjectReadOptions& options() const { return m_options; }

private:
    ProjectReadOptions m_options;
};

// `json_http_response`: the status, the one header content-type "application/json", the body.
records::RelayResponse json_http_response(std::uint16_t status, const nlohmann::json& value);
// {"error":"Repository content could not be read"} with the status.
records::RelayResponse git_read_error_response(std::uint16_t status);

// One read from the wait for a slot to the removal of its folder: the answer, or a failure text
// (the signer's own, "Repository read failed", "Could not encode relay authentication").
platform::Task<std::expected<records::RelayResponse, std::string>> read_project_repository(
    const ProjectReads& reads, RelayEventSigner& signer, std::string url, ValidGitRead read,
    platform::Clock::time_point deadline, platform::CancelSignal cancel);

// The whole command: the checks, the registration under `id` (a cancel of that id, earlier or
// while it runs, ends the read with 499), the read, and the registration's end.
platform::Task<std::expected<records::RelayResponse, std::string>> run_project_read(
    const ProjectReads& reads, std::shared_ptr<RelayEventSigner> signer, std::string community,
    std::string id, records::GitRead read);

// How many reads wait in line for one of the two read slots.
std::size_t reads_waiting_for_a_slot();

// Stops the read of the id, or remembers the id as cancelled before its read begins.
std::expected<void, std::string> cancel_project_read(std::string_view id);

}  // namespace zuvo::app::relay::project_git
