/*
 * Brings storage kept under older identifiers to the running build: the installed build renames
 * it, the development build copies it. legacy_move_list and seed_base_folders say what could be
 * done, while find_legacy_moves and development_seed_needed compare that with the disk and change
 * nothing, so they can be asked repeatedly and without a lock. move_legacy_storage asks them first
 * without the lock, then again under the exclusive instance lock before it changes anything.
 * Finished work is recognised by its target being there, which lets a later start continue after
 * an interruption.
 */
#include "app/startup/legacy_storage.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "app/startup/agent_ownership.hpp"
#include "app/startup/real_folder.hpp"
#include "platform/file_moves.hpp"
#include "platform/os_error.hpp"
#include "platform/private_files.hpp"
#include "platform/tree_removal.hpp"

namespace zuvo::app::startup {

namespace {

// The sort is needed because unique() merges equal neighbours only. Equal roaming and local
// folders thus become one, and no move is listed twice.
std::vector<std::filesystem::path> distinct_sorted(std::vector<std::filesystem::path> folders) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

// A failed lookup counts as no folder.
bool is_folder_following_links(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The status follows links, so a link whose target is gone counts as not there.
bool is_reachable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::status(path, error));
}

// Writes the cause to standard error and gives the text that ends start-up.
std::string move_failure(const std::string& cause) {
    std::cerr << "zuvo: move legacy storage: " << cause << "\n";
    return std::string(legacy_move_failure_text);
}

// Appended in place: g++ 12 misjudges the bounds of `string + literal` here under some unity
// batches and warns of an overflow that cannot happen.
std::string identifier_with_suffix(std::string_view suffix) {
    std::string identifier(application_identifier);
    identifier.append(suffix);
    return identifier;
}

}  // namespace

std::string no_legacy_identifier() {
    return identifier_with_suffix(".no-legacy");
}

std::string no_legacy_dev_identifier() {
    return identifier_with_suffix(".no-legacy-dev");
}

// For the installed build, two different base folders give five moves: trash and folder for each
// base, then the marker. One shared base gives three. The development build moves the marker
// alone, since its folders are filled by copying, and other identifiers get an empty list.
std::vector<LegacyMove> legacy_move_list(std::string_view running_identifier,
                                         const LegacyBaseFolders& folders) {
    std::vector<LegacyMove> moves;
    const std::filesystem::path older_marker = folders.roaming / sign_out_marker_name(older_identifier);
    if (running_identifier == no_legacy_identifier()) {
        for (const auto& base : distinct_sorted({folders.roaming, folders.local})) {
            const auto source = base / older_identifier;
            const auto target = base / no_legacy_identifier();
            moves.push_back({sign_out_trash_path(source), sign_out_trash_path(target)});
            moves.push_back({source, target});
        }
        // Last in the list, so an interrupted run leaves the marker under its older name together
        // with whatever else has not moved.
        moves.push_back({older_marker, folders.roaming / sign_out_marker_name(no_legacy_identifier())});
    } else if (running_identifier == no_legacy_dev_identifier()) {
        moves.push_back({older_marker, folders.roaming / sign_out_marker_name(no_legacy_dev_identifier())});
    }
    return moves;
}

// Gives the roaming folder last, and callers rely on back() being it. With a local folder L and a
// roaming folder R the result is L, R; when both are the same it is just R.
// development_seed_needed takes the roaming copy as the sign that seeding is complete, so that
// copy must be made after the others.
std::vector<std::filesystem::path> seed_base_folders(std::string_view running_identifier,
                                                     const LegacyBaseFolders& folders) {
    if (running_identifier != no_legacy_dev_identifier()) {
        return {};
    }
    std::vector<std::filesystem::path> seeds;
    for (const auto& base : distinct_sorted({folders.local})) {
        if (base != folders.roaming) {
            seeds.push_back(base);
        }
    }
    seeds.push_back(folders.roaming);
    return seeds;
}

// The development build shares the agents of the installed build, whose folder is a sibling of its
// own. If that folder doesn't exist but the older one does, the build uses its own "agents"
// instead. With neither there, the answer is the installed build's path, which need not exist yet.
std::filesystem::path legacy_agents_folder(std::string_view running_identifier,
                                           const std::filesystem::path& user_data_folder) {
    if (running_identifier != no_legacy_dev_identifier()) {
        return user_data_folder / "agents";
    }
    const auto installed = user_data_folder.parent_path() / no_legacy_identifier();
    if (is_folder_following_links(installed)) {
        return installed / "agents";
    }
    if (is_reachable(user_data_folder.parent_path() / older_identifier)) {
        return user_data_folder / "agents";
    }
    return installed / "agents";
}

// Keeps the moves whose source exists and whose target doesn't. A pair with just the target, or
// with neither, needs nothing and drops out, so moves made by an earlier run are not tried again.
// One conflict makes the whole answer an error, even when other pairs could move.
std::expected<std::vector<LegacyMove>, std::string> find_legacy_moves(const std::vector<LegacyMove>& moves) {
    std::vector<LegacyMove> to_move;
    // Points into `moves`, so the loop has to go over references. Conflicts are collected rather
    // than returned at once, so that one message names them all.
    std::vector<const LegacyMove*> conflicts;
    for (const auto& move : moves) {
        const auto source = is_present(move.source);
        if (!source) {
            return std::unexpected(move_failure(source.error()));
        }
        const auto target = is_present(move.target);
        if (!target) {
            return std::unexpected(move_failure(target.error()));
        }
        if (*source && *target) {
            conflicts.push_back(&move);
        } else if (*source) {
            to_move.push_back(move);
        }
    }
    if (conflicts.empty()) {
        return to_move;
    }
    std::string text = "Zuvo found storage from before 1.0 beside this version's:";
    for (const auto* conflict : conflicts) {
        text.append("\n")
            .append(conflict->source.string())
            .append(" beside ")
            .append(conflict->target.string());
    }
    text += "\nMove one of each pair elsewhere, then open Zuvo again. Nothing was moved.";
    return std::unexpected(text);
}

std::expected<bool, std::string> development_seed_needed(const std::vector<std::filesystem::path>& seeds) {
    if (seeds.empty()) {
        return false;
    }
    // The roaming folder alone decides. Its copy is made last, so if it exists the other bases
    // have had their turn, and an older folder found just in the local base doesn't start a
    // seeding.
    const std::filesystem::path& roaming = seeds.back();
    const auto own = is_present(roaming / no_legacy_dev_identifier());
    if (!own) {
        return std::unexpected(move_failure(own.error()));
    }
    if (*own) {
        return false;
    }
    // Same preference as in seed_development_storage: the installed build's folder before the
    // older one. For each, an unfinished sign-out is looked for before the folder, so that storage
    // about to be erased is not copied.
    for (const std::string& identifier : {no_legacy_identifier(), std::string(older_identifier)}) {
        const auto marker = is_present(roaming / sign_out_marker_name(identifier));
        if (!marker) {
            return std::unexpected(move_failure(marker.error()));
        }
        if (*marker) {
            return std::unexpected(std::string(
                "Open the installed Zuvo to finish signing out, then open this build again. Nothing "
                "was copied."));
        }
        if (is_reachable(roaming / identifier)) {
            return true;
        }
    }
    return false;
}

// Copies a file or a folder with its contents. Links inside the tree are reported and skipped,
// because symlink_status looks at the link itself. `left_out` applies to the top level alone: with
// "archive", the source's own "archive" is skipped but "agents/archive" is copied.
std::expected<void, std::string> copy_storage_tree(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination,
                                                   std::optional<std::string_view> left_out) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(source, error);
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    if (status.type() == std::filesystem::file_type::symlink) {
        std::cerr << "zuvo: copy development storage: left out " << source.string() << "\n";
        return {};
    }
    if (status.type() != std::filesystem::file_type::directory) {
        // Without copy options this fails if the destination exists, so nothing is overwritten.
        std::filesystem::copy_file(source, destination, error);
        if (error) {
            return std::unexpected(platform::os_error_text(error));
        }
        return {};
    }
    // The parent must exist and the folder itself must not.
    if (auto created = platform::create_private_folder(destination); !created) {
        return std::unexpected(platform::os_error_text(created.error()));
    }
    std::filesystem::directory_iterator entries(source, error);
    for (const auto end = std::filesystem::directory_iterator(); !error && entries != end;
         entries.increment(error)) {
        const auto name = entries->path().filename();
        if (left_out && name.string() == *left_out) {
            continue;
        }
        if (auto copied = copy_storage_tree(entries->path(), destination / name, std::nullopt); !copied) {
            return copied;
        }
    }
    // Catches a failure to open the folder as well as one while stepping through it; both end the
    // loop just as reaching the end does.
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    return {};
}

// Copies into a staging folder for each base and renames it once complete. Bases are taken in the
// given order, so the roaming folder must stay last. Errors are bare causes, which
// move_legacy_storage turns into the text that ends start-up.
std::expected<void, std::string> seed_development_storage(const std::vector<std::filesystem::path>& seeds) {
    for (const auto& base : seeds) {
        std::filesystem::path source = base / no_legacy_identifier();
        if (!is_reachable(source)) {
            source = base / older_identifier;
            if (!is_reachable(source)) {
                continue;
            }
        }
        const auto destination = base / no_legacy_dev_identifier();
        const auto present = is_present(destination);
        if (!present) {
            return std::unexpected(present.error());
        }
        // Left by an earlier run that stopped before a later base, so this one is done.
        if (*present) {
            continue;
        }
        // A crash during an earlier copy leaves only the staging folder, never a half destination.
        const auto staging = base / (no_legacy_dev_identifier() + ".seeding");
        // A leftover staging folder has to go first, since copy_storage_tree creates its
        // destination and fails if it exists.
        if (auto removed = platform::remove_tree(staging); !removed) {
            return std::unexpected(platform::os_error_text(removed.error()));
        }
        std::error_code error;
        // The storage folder may itself be a link. Resolving it here makes the copy take its
        // contents; otherwise copy_storage_tree would skip it as a link.
        const auto canonical = std::filesystem::canonical(source, error);
        if (error) {
            return std::unexpected(platform::os_error_text(error));
        }
        // "archive" is left out of the roaming copy; in another base it is copied like the rest.
        const auto left_out =
            base == seeds.back() ? std::optional<std::string_view>("archive") : std::nullopt;
        if (auto copied = copy_storage_tree(canonical, staging, left_out); !copied) {
            return copied;
        }
        if (const auto moved = platform::move_if_absent(staging, destination); !moved) {
            return std::unexpected(platform::os_error_text(moved.error()));
        }
    }
    return {};
}

std::expected<void, std::string> move_legacy_storage(const std::vector<LegacyMove>& moves,
                                                     const std::vector<std::filesystem::path>& seeds,
                                                     platform::LockFile& instance_lock,
                                                     const std::filesystem::path& agent_ownership_folder,
                                                     const WaitPolicy& wait) {
    // Tries at least once, even with a wait that expires immediately. Each round looks at the disk
    // again, because another copy may finish the work meanwhile, and then no lock is needed.
    const WaitWindow window(wait);
    while (true) {
        const auto pending = find_legacy_moves(moves);
        const auto seed = development_seed_needed(seeds);
        // An error is not returned here but leads on to the lock: it may come from another copy's
        // half-done move, so it counts only when seen again under the lock.
        if (pending && pending->empty() && seed && !*seed) {
            return {};
        }
        if (instance_lock.try_lock(platform::LockMode::Exclusive)) {
            break;
        }
        if (window.has_expired()) {
            return std::unexpected(
                std::string("Quit every other Zuvo window, then open Zuvo again to finish moving its "
                            "storage. Nothing was "
                            "moved."));
        }
        window.pause();
    }

    // Run as a lambda so that its returns, failures included, all pass the unlock below.
    const auto result = [&]() -> std::expected<void, std::string> {
        const auto pending = find_legacy_moves(moves);
        if (!pending) {
            return std::unexpected(pending.error());
        }
        // The seed question is put here only when no move is pending. A pending move of the older
        // marker would make it refuse, although that move itself takes the marker away; it is
        // asked again after the moves.
        if (pending->empty()) {
            const auto seed = development_seed_needed(seeds);
            if (!seed) {
                return std::unexpected(seed.error());
            }
            if (!*seed) {
                return {};
            }
        }
        // The instance lock doesn't tell whether agents have stopped, as they hold lock files of
        // their own.
        if (!wait_for_agents_stopped(agent_ownership_folder, wait)) {
            return std::unexpected(std::string(
                "An agent is still stopping. Open Zuvo again in a moment to finish moving its storage."));
        }
        // Looked up afresh because the disk may have changed during the wait.
        const auto to_move = find_legacy_moves(moves);
        if (!to_move) {
            return std::unexpected(to_move.error());
        }
        // Stops at the first failure without undoing earlier moves; the next start finds just the
        // remaining ones.
        for (const auto& move : *to_move) {
            if (const auto moved = platform::move_if_absent(move.source, move.target); !moved) {
                return std::unexpected(move_failure(platform::os_error_text(moved.error())));
            }
        }
        const auto seed = development_seed_needed(seeds);
        if (!seed) {
            return std::unexpected(seed.error());
        }
        if (*seed) {
            if (auto seeded = seed_development_storage(seeds); !seeded) {
                return std::unexpected(move_failure(seeded.error()));
            }
        }
        return {};
    }();

    // The lock is free after this, so a caller that needs it shared has to take it itself. A
    // failed unlock replaces the result, even a successful one.
    if (const auto released = instance_lock.unlock(); !released) {
        return std::unexpected(move_failure(platform::os_error_text(released.error().error)));
    }
    return result;
}

}  // namespace zuvo::app::startup
