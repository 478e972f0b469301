#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/archive/archive_host.hpp"
#include "app/archive/archive_pages.hpp"
#include "app/archive/archive_settings_answer.hpp"
#include "app/records/archive_request.hpp"

namespace zuvo::app::archive {

// A page read in one go with the agent list, for the page step to decode.
struct ArchivePageRead {
    ArchivePage page;
    std::vector<std::string> agents;
};

// What the store answers: settings ("settings", "configure"), a page ("read"), or the fixed
// answer of "clear" and "ingest".
using ArchiveRunAnswer = std::variant<ArchiveSettingsAnswer, ArchivePageRead, nlohmann::json>;

// One request under the archive lock: opens the store at `path` when the host holds none, then
// ensures the partition, expires, and runs the action. Blocking: run it on the blocking pool.
std::expected<ArchiveRunAnswer, std::string> archive_run_request(const std::filesystem::path& path,
                                                                 const std::string& viewer,
                                                                 const std::string& community,
                                                                 const records::ArchiveRequest& request,
                                                                 const ArchiveHost& host);

}  // namespace zuvo::app::archive
