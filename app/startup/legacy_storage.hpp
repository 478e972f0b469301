#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/storage_locations.hpp"
#include "app/startup/wait_window.hpp"
#include "platform/lock_file.hpp"

namespace zuvo::app::startup {

// The identifier of the builds from before 1.0, and the two identifiers that take their storage
// over: the installed build and a development build.
inline constexpr std::string_view older_identifier = "com.zuvo.app";
std::string no_legacy_identifier();
std::string no_legacy_dev_identifier();

struct LegacyBaseFolders {
    std::filesystem::path roaming;
    std::filesystem::path local;
};

// What the installed build renames from the older build's names to its own, in order.
std::vector<LegacyMove> legacy_move_list(std::string_view running_identifier,
                                         const LegacyBaseFolders& folders);

// The base folders a development build seeds its empty storage in, the roaming folder last.
std::vector<std::filesystem::path> seed_base_folders(std::string_view running_identifier,
                                                     const LegacyBaseFolders& folders);

// The folder that holds the agents' older storage for this build.
std::filesystem::path legacy_agents_folder(std::string_view running_identifier,
                                           const std::filesystem::path& user_data_folder);

inline constexpr std::string_view legacy_move_failure_text =
    "Zuvo couldn't finish moving its storage. Open Zuvo again to retry.";

// The pairs whose source is present and whose target is not; both present is a conflict, which
// gives the text that lists the conflicting pairs.
std::expected<std::vector<LegacyMove>, std::string> find_legacy_moves(const std::vector<LegacyMove>& moves);

// Whether a development build must seed its empty storage from the installed or older build.
std::expected<bool, std::string> development_seed_needed(const std::vector<std::filesystem::path>& seeds);

// Copies a storage tree, links left out (and reported), and at the top level without the entry
// named `left_out`. The destination's parent must exist and the destination must not.
std::expected<void, std::string> copy_storage_tree(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination,
                                                   std::optional<std::string_view> left_out);

// Fills a development build's missing folders with a copy of the installed (or else the older)
// build's, each copied to a staging folder first and renamed into place. The error is the cause.
std::expected<void, std::string> seed_development_storage(const std::vector<std::filesystem::path>& seeds);

// Moves the older builds' storage to this build's names before any lock is taken, while no
// other process of the application runs and no agent does, or gives the text that ends start-up.
// Pairs already moved stay moved when a later one fails.
std::expected<void, std::string> move_legacy_storage(const std::vector<LegacyMove>& moves,
                                                     const std::vector<std::filesystem::path>& seeds,
                                                     platform::LockFile& instance_lock,
                                                     const std::filesystem::path& agent_ownership_folder,
                                                     const WaitPolicy& wait = {});

}  // namespace zuvo::app::startup
