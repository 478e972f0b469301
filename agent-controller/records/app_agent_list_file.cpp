/*
 * Keeps one list of agents in two neighbouring files: records with a home or still joining go to
 * memberships.json, the others to the list path itself. Reading merges both files and writing
 * splits them again, with the older-form mark carried from read to write because it decides which
 * file is replaced first. Reading and writing take no lock themselves, so a caller that reads,
 * changes and writes back must hold the memberships lock across all three steps, as
 * refresh_app_agents does for its second read and its write.
 */
#include "agent-controller/records/app_agent_list_file.hpp"

#include <limits>
#include <optional>
#include <system_error>

#include "agent-controller/config/zuvo_origin.hpp"
#include "core/failure.hpp"
#include "platform/atomic_file.hpp"
#include "platform/no_follow.hpp"

namespace zuvo::agent_controller::records {

namespace {

// The file's text, nothing when it is missing.
std::expected<std::optional<std::string>, std::string> read_list_file(const std::filesystem::path& path) {
    auto opened = platform::open_no_follow(path, platform::OpenPurpose::ReadFile);
    // Only a missing file counts as an empty list; any other failure to open is an error, or a
    // later write could replace records that were merely unreadable.
    if (!opened && opened.error() == std::errc::no_such_file_or_directory) {
        return std::optional<std::string>();
    }
    if (!opened) {
        return failure(list_not_read_text);
    }
    auto text = platform::read_to_end(*opened, std::numeric_limits<std::size_t>::max() - 1);
    if (!text) {
        return failure(list_not_read_text);
    }
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> write_list_file(const std::filesystem::path& path,
                                                 const std::vector<AppAgent>& agents) {
    const auto text = encode_app_agent_list(agents);
    const platform::AtomicWriteOptions options{.temporary =
                                                   platform::TemporaryName::replacing_extension("tmp")};
    if (!platform::write_file_atomically(path, text, options)) {
        return failure(list_not_saved_text);
    }
    return {};
}

}  // namespace

std::filesystem::path memberships_file_of(const std::filesystem::path& list_path) {
    return std::filesystem::path(list_path).replace_filename("memberships.json");
}

std::expected<platform::LockFile, std::string> lock_agent_identities(const std::filesystem::path& list_path,
                                                                     std::string_view extension) {
    // A bare file name has no folder to create or to hold the lock, so it is refused before the
    // disk is touched.
    if (!list_path.has_parent_path()) {
        return failure(invalid_list_storage_text);
    }
    std::error_code error;
    std::filesystem::create_directories(list_path.parent_path(), error);
    // The error code is tested, not the return value, because create_directories also returns
    // false when the folder already exists.
    if (error) {
        return failure(list_storage_not_created_text);
    }
    // For "identities.json" the extension "lock" gives "identities.lock" and "keys.lock" gives
    // "identities.keys.lock", so the two locks do not block each other.
    auto lock = platform::LockFile::open(std::filesystem::path(list_path).replace_extension(extension));
    if (!lock) {
        return failure(list_lock_not_opened_text);
    }
    if (!lock->lock_waiting(platform::LockMode::Exclusive)) {
        return failure(list_not_locked_text);
    }
    return std::move(*lock);
}

std::expected<AppAgentList, std::string> read_app_agents(const std::filesystem::path& list_path) {
    auto identities = read_list_file(list_path);
    if (!identities) {
        return std::unexpected(identities.error());
    }
    std::vector<AppAgent> own;
    if (*identities) {
        auto decoded = decode_identities_text(**identities);
        if (!decoded) {
            return std::unexpected(decoded.error());
        }
        // An older-form file is taken as the whole list and memberships.json is not even read. The
        // write order in write_app_agents relies on this.
        if (decoded->older_form) {
            return AppAgentList{.agents = std::move(decoded->agents), .older_form = true};
        }
        own = std::move(decoded->agents);
    }
    auto memberships = read_list_file(memberships_file_of(list_path));
    if (!memberships) {
        return std::unexpected(memberships.error());
    }
    std::vector<AppAgent> joined;
    if (*memberships) {
        auto decoded = decode_app_agent_list_text(**memberships);
        if (!decoded) {
            return std::unexpected(decoded.error());
        }
        joined = std::move(*decoded);
    }
    return AppAgentList{.agents = merge_app_agent_lists(std::move(own), std::move(joined)),
                        .older_form = false};
}

std::expected<void, std::string> write_app_agents(const std::filesystem::path& list_path,
                                                  const std::vector<AppAgent>& agents, bool older_form) {
    std::vector<AppAgent> own;
    std::vector<AppAgent> joined;
    // Only home and joining choose the file; deleted and deleting play no part. A home that is
    // present but empty still counts as a home.
    for (const auto& agent : agents) {
        (agent.home || agent.joining ? joined : own).push_back(agent);
    }
    const auto memberships = memberships_file_of(list_path);
    std::error_code error;
    // An existing memberships.json is rewritten even when no joined record is left, since its old
    // records would otherwise return at the next read. With neither records nor a file, none is
    // created.
    const bool write_memberships = !joined.empty() || std::filesystem::exists(memberships, error);
    // If the work stops between these two writes, the older file still holds every record and
    // still reads as older form, so the next read ignores the new memberships.json and the
    // conversion can run again.
    if (older_form) {
        if (write_memberships) {
            if (auto written = write_list_file(memberships, joined); !written) {
                return written;
            }
        }
        return write_list_file(list_path, own);
    }
    // In the current form the list path goes first, and a failure here returns before
    // memberships.json is touched.
    if (auto written = write_list_file(list_path, own); !written) {
        return written;
    }
    if (write_memberships) {
        return write_list_file(memberships, joined);
    }
    return {};
}

std::expected<void, std::string> refresh_app_agents(const std::filesystem::path& list_path) {
    const auto first = read_app_agents(list_path);
    if (!first) {
        return std::unexpected(first.error());
    }
    // This first look needs no lock, so a list already in the current form costs neither a lock
    // nor a write.
    if (!first->older_form) {
        return {};
    }
    auto lock = lock_agent_identities(list_path, memberships_lock_extension);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    // Another process may have changed or converted the list while this one waited for the lock,
    // so the first result is dropped and both the agents and the mark come from this read.
    const auto again = read_app_agents(list_path);
    if (!again) {
        return std::unexpected(again.error());
    }
    return write_app_agents(list_path, again->agents, again->older_form);
}

std::expected<std::vector<AppAgent>, std::string> list_app_agents(const std::filesystem::path& list_path) {
    auto list = read_app_agents(list_path);
    if (!list) {
        return std::unexpected(list.error());
    }
    return std::move(list->agents);
}

bool app_agent_matches(const AppAgent& agent, std::string_view pubkey, std::string_view community) {
    // Only the entered community is normalized. The relay in the record is compared as it stands,
    // so it must already be in normalized form; a community that cannot be normalized matches
    // nothing.
    const auto origin = config::normalize_zuvo_origin(community);
    return origin && agent.pubkey == pubkey && agent.relay == *origin;
}

}  // namespace zuvo::agent_controller::records
