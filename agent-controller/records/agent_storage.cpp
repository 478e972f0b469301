/*
 * Reads size-limited JSON files and deletes agents' secrets from the store, either for the
 * registry in a controller folder or for an app-agent list. Both deletions take their lock first,
 * then read and decode the complete source, and only then delete entry by entry, stopping at the
 * first deletion that fails. Neither rewrites its source, so a later run meets the same entries
 * again.
 */
#include "agent-controller/records/agent_storage.hpp"

#include <system_error>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/agent_registry.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "core/failure.hpp"
#include "core/json/parse.hpp"
#include "core/secret.hpp"
#include "platform/lock_file.hpp"
#include "platform/no_follow.hpp"

namespace zuvo::agent_controller::records {

namespace {}  // namespace

std::expected<nlohmann::json, std::string> read_bounded_json(const std::filesystem::path& path,
                                                             MissingFile missing) {
    // Inspecting the path before opening it lets a missing file, a link or folder, and a file that
    // will not open each get their own answer.
    const auto kind = platform::path_kind_no_follow(path);
    if (!kind) {
        return failure(source_not_read_text);
    }
    if (*kind == platform::PathKind::Missing) {
        if (missing == MissingFile::Allowed) {
            return nlohmann::json::object();
        }
        return failure(source_not_read_text);
    }
    if (*kind != platform::PathKind::File) {
        return failure(source_unbounded_text);
    }
    auto file = platform::open_no_follow(path, platform::OpenPurpose::ReadFile);
    if (!file) {
        return failure(source_not_opened_text);
    }
    // The path may have changed since it was inspected, so kind and size are asked again of the
    // opened file. A size of exactly 8388608 bytes still passes.
    const auto facts = platform::file_facts(*file);
    if (!facts || facts->kind != platform::PathKind::File || facts->size > bounded_json_limit) {
        return failure(source_unbounded_text);
    }
    // The limit is given again because the file can grow after its size was taken.
    auto text = platform::read_to_end(*file, bounded_json_limit);
    if (!text && text.error() == std::errc::file_too_large) {
        return failure(source_too_large_text);
    }
    if (!text) {
        return failure(source_read_failed_text);
    }
    // The text is wiped before the result is looked at, so a failed parse leaves it wiped as well.
    auto tree = json::parse(*text);
    // An older install's file holds its agents' nsec texts.
    wipe_string(*text);
    if (!tree) {
        return failure(source_malformed_text);
    }
    return std::move(*tree);
}

std::expected<void, std::string> remove_registry_agent_keys(const std::filesystem::path& controller_folder,
                                                            const secret::AgentSecretStore& store) {
    if (!controller_folder.is_absolute()) {
        return failure(relative_storage_text);
    }
    // A missing folder holds no registry, so the call succeeds before any lock file is opened. A
    // failed inspection is not taken for a missing folder and is refused.
    const auto folder = platform::path_kind_no_follow(controller_folder);
    if (folder && *folder == platform::PathKind::Missing) {
        return {};
    }
    if (!folder || *folder != platform::PathKind::Folder) {
        return failure(storage_not_folder_text);
    }
    const auto lock_path = controller_folder / "controller.lock";
    const auto lock_kind = platform::path_kind_no_follow(lock_path);
    // Only a known link or folder is refused here. A missing lock file or a failed inspection goes
    // on to LockFile::open, which decides.
    if (lock_kind && (*lock_kind == platform::PathKind::Link || *lock_kind == platform::PathKind::Folder)) {
        return failure(storage_lock_not_file_text);
    }
    auto lock = platform::LockFile::open(lock_path);
    if (!lock) {
        return failure(lock.error().kind == platform::LockErrorKind::NotRegularFile
                           ? storage_lock_not_file_text
                           : storage_lock_not_opened_text);
    }
    // A lock held elsewhere ends the call before the registry is even looked for. The lock object
    // lives until the function returns, so it spans both the reading and the deletions.
    if (!lock->try_lock(platform::LockMode::Exclusive)) {
        return failure(storage_owned_elsewhere_text);
    }
    const auto registry_path = controller_folder / "agents.json";
    const auto registry_kind = platform::path_kind_no_follow(registry_path);
    if (!registry_kind) {
        return failure(registry_not_inspected_text);
    }
    if (*registry_kind == platform::PathKind::Missing) {
        return {};
    }
    // The registry was present a moment ago, so its vanishing now is reported as an error instead
    // of being read as an empty object.
    const auto tree = read_bounded_json(registry_path, MissingFile::Refused);
    if (!tree) {
        return std::unexpected(tree.error());
    }
    const auto registry = read_checked_registry(*tree);
    if (!registry) {
        return std::unexpected(registry.error());
    }
    // Deletions are not rolled back: with three identities and a failure at the second, the first
    // secret is gone and the third was never tried.
    for (const auto& identity : registry->agents) {
        if (auto deleted = store.delete_agent_credential(identity.credential_id, identity.pubkey); !deleted) {
            return deleted;
        }
    }
    return {};
}

std::expected<void, std::string> remove_listed_agent_keys(const std::filesystem::path& list_path,
                                                          const secret::AgentSecretStore& store) {
    // Taken before the list is read and kept in a local until the end, so the records acted on are
    // those read under the lock.
    const auto key_lock = lock_agent_identities(list_path, key_lock_extension);
    if (!key_lock) {
        return std::unexpected(key_lock.error());
    }
    const auto list = read_app_agents(list_path);
    if (!list) {
        return std::unexpected(list.error());
    }
    for (const auto& agent : list->agents) {
        if (agent.deleted) {
            continue;
        }
        // List records are not asked for a credential identifier; it is derived from key and
        // relay. The relay must therefore be spelled as it was when the secret was named, and one
        // key on two relays gives two separate secrets.
        const auto credential_id = config::membership_credential_id(agent.pubkey, agent.relay);
        if (auto deleted = store.delete_agent_credential(credential_id, agent.pubkey); !deleted) {
            return deleted;
        }
    }
    return {};
}

}  // namespace zuvo::agent_controller::records
