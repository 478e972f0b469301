/*
 * Finishes a staged sign-out in two halves: until the identity credentials are erased, a failure
 * puts the moved folders back; after that the work only goes forward. Folders are renamed to trash
 * siblings first because a rename can be reversed and a deletion can't. The steps go by what is on
 * disk, not by notes of an earlier run, so a repeated run picks up trash that is already there.
 * The marker goes last, so a run that stops earlier leaves it for the next start.
 */
#include "app/startup/finish_sign_out.hpp"

#include <iostream>
#include <span>
#include <system_error>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "app/identity/secure_store.hpp"
#include "app/startup/agent_ownership.hpp"
#include "app/startup/real_folder.hpp"
#include "app/startup/sign_out_folders.hpp"
#include "app/startup/start_up_guard.hpp"
#include "app/startup/wipe_folder_check.hpp"
#include "platform/file_moves.hpp"
#include "platform/os_error.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::startup {

namespace {

using Path = std::filesystem::path;
using Outcome = std::expected<void, std::string>;

// An empty `kept` means that the whole folder goes. It is a view, so the storage behind it must
// outlive the list.
struct WipeEntry {
    Path folder;
    std::span<const KeptAgentStorage> kept;
};

// The cause goes to standard error alone; the caller gets the fixed retry text.
std::unexpected<std::string> did_not_finish(const std::string& message) {
    std::cerr << "zuvo: sign out did not finish: " << message << "\n";
    return std::unexpected(std::string(sign_out_retry_text));
}

// Only the user data folder can have kept entries. With the agents kept and two local data folders
// the list has three entries, the first with kept storage and the other two without; with
// remove_agents set, none keeps anything.
std::vector<WipeEntry> wipe_list(const Choices& choices, const StorageLocations& locations) {
    if (!choices.wipe) {
        return {};
    }
    std::vector<WipeEntry> list = {{locations.user_data_folder, choices.remove_agents
                                                                    ? std::span<const KeptAgentStorage>()
                                                                    : kept_agent_storage()}};
    for (const auto& folder : locations.local_data_folders) {
        list.push_back({folder, {}});
    }
    return list;
}

// Never over something that is there already: a folder that appeared meanwhile stays whole.
Outcome rename_entry(const Path& from, const Path& to) {
    if (const auto moved = platform::move_if_absent(from, to); !moved) {
        return std::unexpected(platform::os_error_text(moved.error()));
    }
    return {};
}

// The folder goes to its trash sibling unless an earlier attempt moved it there already; kept
// entries found in the trash come back into a (new) folder.
Outcome move_aside(const WipeEntry& entry) {
    const Path trash = sign_out_trash_path(entry.folder);
    const auto trash_exists = check_real_directory(trash);
    if (!trash_exists) {
        return std::unexpected(trash_exists.error());
    }
    // Trash that is already there comes from an interrupted attempt. It is not overwritten, so a
    // folder that exists beside it stays in place and is dealt with in delete_wiped.
    if (!*trash_exists) {
        if (const auto folder = check_real_directory(entry.folder); !folder) {
            return std::unexpected(folder.error());
        }
        const auto moved = platform::move_if_absent(entry.folder, trash);
        // A folder that doesn't exist has nothing to erase, so that error counts as success.
        if (!moved && moved.error() != std::errc::no_such_file_or_directory) {
            return std::unexpected(platform::os_error_text(moved.error()));
        }
    }
    for (const auto& kept : entry.kept) {
        const auto in_trash = check_real_directory(trash / kept.folder);
        if (!in_trash) {
            return std::unexpected(in_trash.error());
        }
        if (!*in_trash) {
            continue;
        }
        const auto folder = check_real_directory(entry.folder);
        if (!folder) {
            return std::unexpected(folder.error());
        }
        if (*folder) {
            const auto back = check_real_directory(entry.folder / kept.folder);
            if (!back) {
                return std::unexpected(back.error());
            }
            // When both places have the kept entry, the one in the folder wins and the trash copy
            // is deleted with the trash.
            if (*back) {
                continue;
            }
        }
        // The rename above took the folder itself away, so it has to be made again before a kept
        // entry can move into it.
        if (auto created = platform::create_private_folders(entry.folder); !created) {
            return std::unexpected(platform::os_error_text(created.error()));
        }
        if (auto moved = rename_entry(trash / kept.folder, entry.folder / kept.folder); !moved) {
            return moved;
        }
    }
    return {};
}

// Puts one moved folder back from its trash sibling, kept entries included.
Outcome restore(const WipeEntry& entry) {
    const Path trash = sign_out_trash_path(entry.folder);
    const auto trash_exists = check_real_directory(trash);
    if (!trash_exists) {
        return std::unexpected(trash_exists.error());
    }
    // Without trash this entry was not moved, which also covers the entry whose own move failed at
    // its first step.
    if (!*trash_exists) {
        return {};
    }
    // Kept entries go back into the trash first, so that the folder is left empty and the trash
    // can take its name again.
    for (const auto& kept : entry.kept) {
        const auto folder = check_real_directory(entry.folder);
        if (!folder) {
            return std::unexpected(folder.error());
        }
        if (!*folder) {
            continue;
        }
        const auto back = check_real_directory(entry.folder / kept.folder);
        if (!back) {
            return std::unexpected(back.error());
        }
        if (!*back) {
            continue;
        }
        if (const auto in_trash = check_real_directory(trash / kept.folder); !in_trash) {
            return std::unexpected(in_trash.error());
        }
        if (auto moved = rename_entry(entry.folder / kept.folder, trash / kept.folder); !moved) {
            return moved;
        }
    }
    const auto folder = check_real_directory(entry.folder);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (*folder) {
        std::error_code error;
        // This removes an empty folder but fails on one with contents. Anything that appeared
        // there meanwhile therefore survives, and the trash stays under its own name.
        std::filesystem::remove(entry.folder, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            return std::unexpected(platform::os_error_text(error));
        }
    }
    return rename_entry(trash, entry.folder);
}

// Undoes the moves newest first. A folder that can't be restored is reported and the others are
// still tried; the returned text is for the failure that began this.
std::unexpected<std::string> restore_then_fail(const std::vector<WipeEntry>& moved,
                                               const std::string& message) {
    for (auto entry = moved.rbegin(); entry != moved.rend(); ++entry) {
        if (auto restored = restore(*entry); !restored) {
            std::cerr << "zuvo: could not restore " << entry->folder.string() << ": " << restored.error()
                      << "\n";
        }
    }
    return did_not_finish(message);
}

// Trash goes first, then whatever is left in the folder itself. The kept entries in the trash are
// checked before anything is deleted, so a failed check leaves the trash whole.
Outcome delete_wiped(const WipeEntry& entry) {
    const Path trash = sign_out_trash_path(entry.folder);
    const auto trash_exists = check_real_directory(trash);
    if (!trash_exists) {
        return std::unexpected(trash_exists.error());
    }
    if (*trash_exists) {
        for (const auto& kept : entry.kept) {
            if (const auto checked = check_real_directory(trash / kept.folder); !checked) {
                return std::unexpected(checked.error());
            }
        }
    }
    if (auto removed = remove_folder_if_present(trash); !removed) {
        return removed;
    }
    // The folder can still exist here if move_aside found older trash and so didn't rename it.
    if (entry.kept.empty()) {
        return remove_folder_if_present(entry.folder);
    }
    std::vector<std::string_view> kept_folders;
    for (const auto& kept : entry.kept) {
        kept_folders.push_back(kept.folder);
    }
    if (auto cleared = clear_folder_except(entry.folder, kept_folders); !cleared) {
        return cleared;
    }
    // Being kept covers the listed files of a kept folder, not its other contents, so these are
    // cleared in a second pass.
    for (const auto& kept : entry.kept) {
        if (auto cleared = clear_folder_except(entry.folder / kept.folder, kept.files); !cleared) {
            return cleared;
        }
    }
    return {};
}

// Adds one character for each finish, without reading or rewriting what is there: three finishes
// make the file three characters longer.
Outcome record_finished(const Path& finished_sign_outs_path) {
    if (auto appended = platform::append_to_private_file(finished_sign_outs_path, "."); !appended) {
        return std::unexpected(platform::os_error_text(appended.error()));
    }
    return {};
}

}  // namespace

SignOutServices os_sign_out_services() {
    return SignOutServices{
        .erase_identity_credentials =
            [] { return identity::erase_identity_credentials(identity::make_os_secure_store()); },
        .agent_keys = os_agent_key_remover(),
    };
}

std::expected<void, std::string> finish_sign_out(const Choices& choices, const StorageLocations& locations,
                                                 const Path& marker_path, const Path& finished_sign_outs_path,
                                                 const SignOutServices& services) {
    if (choices.wipe) {
        // This failure is returned as it is, since it already carries the text meant for the
        // person.
        if (auto stopped = check_agents_stopped(locations.agent_ownership_folder); !stopped) {
            return stopped;
        }
    }
    if (auto checked = check_wipe_folders(locations, choices.wipe ? WipeChoice::Wipe : WipeChoice::Keep,
                                          choices.remove_agents ? AgentRemoval::Remove : AgentRemoval::Keep);
        !checked) {
        return did_not_finish("check wipe folders: " + checked.error());
    }
    // Has to come before the folders move, because the lists of agents are read from inside the
    // user data folder. Restoring the folders later doesn't bring deleted keys back.
    if (choices.remove_agents) {
        if (auto removed = remove_agent_keys(locations.user_data_folder, *services.agent_keys); !removed) {
            return did_not_finish("remove agent keys: " + removed.error());
        }
    }

    const std::vector<WipeEntry> wipe = wipe_list(choices, locations);
    std::vector<WipeEntry> moved;
    for (const auto& entry : wipe) {
        // Recorded before the move is tried, so that an entry that failed halfway, renamed but
        // with its kept entries not yet back, is restored as well.
        moved.push_back(entry);
        if (auto aside = move_aside(entry); !aside) {
            return restore_then_fail(moved, "move " + entry.folder.string() + " aside: " + aside.error());
        }
    }

    // The last step that can be undone by restoring. Without a wipe the list is empty, and this
    // step, the count and the marker are what remains to do.
    if (auto erased = services.erase_identity_credentials(); !erased) {
        return restore_then_fail(moved, erased.error());
    }

    for (const auto& entry : wipe) {
        if (auto deleted = delete_wiped(entry); !deleted) {
            return did_not_finish("delete wiped " + entry.folder.string() + ": " + deleted.error());
        }
    }

    // Counted before the marker goes: a crash between the two repeats the work and counts once
    // more, while the other order could lose the count.
    if (auto recorded = record_finished(finished_sign_outs_path); !recorded) {
        return did_not_finish("record finished: " + recorded.error());
    }
    std::error_code error;
    // A marker that is already gone is not an error here, because remove() reports that through
    // its return value.
    std::filesystem::remove(marker_path, error);
    if (error) {
        return did_not_finish("remove marker: " + platform::os_error_text(error));
    }
    return {};
}

}  // namespace zuvo::app::startup
