/*
 * Handles the commands that preview, install and discard plugin imports from a folder, a git
 * repository or a plugin's saved source. An import runs on a blocking worker, takes the slot of
 * Imports, drops the old preview and leaves the new one there under a token. The interface gets
 * that preview as JSON, then sends the token back with a candidate's path to install it, or the
 * token alone to discard it. A command that finds the slot taken answers the busy text at once
 * instead of queueing.
 */
#include <filesystem>
#include <optional>
#include <variant>

#include "app/desktop/desktop_blocking_steps.hpp"
#include "app/plugins/imports.hpp"
#include "app/plugins/plugin_answers.hpp"
#include "app/plugins/plugin_commands.hpp"
#include "app/plugins/plugin_operation.hpp"
#include "app/plugins/plugin_views.hpp"
#include "app/records/plugin_import_records.hpp"
#include "core/expected_macros.hpp"
#include "plugin-manager/imports/dropped_folder.hpp"
#include "plugin-manager/imports/folder_scan.hpp"
#include "plugin-manager/imports/git_import.hpp"
#include "plugin-manager/imports/saved_sources.hpp"

namespace zuvo::app::plugins {
namespace {

using plugin_manager::ImportPreview;

// The written preview of an import that is now held, or nothing when the picker was cancelled.
using ImportOutcome = std::expected<std::optional<std::string>, std::string>;

std::unexpected<std::string> import_busy() {
    return std::unexpected(std::string(import_in_progress_text));
}

// The interface's record of a dropped folder, as the import reads it.
plugin_manager::FolderUpload dropped_folder_of(records::FolderUpload upload) {
    plugin_manager::FolderUpload dropped{std::move(upload.source), {}};
    dropped.files.reserve(upload.files.size());
    for (records::ImportFile& file : upload.files) {
        dropped.files.push_back({std::move(file.path), std::move(file.text), std::move(file.base64)});
    }
    return dropped;
}

// Holds a new import's preview in the slot and writes it; a failed import leaves the slot empty,
// since the held preview was dropped when the import began.
ImportOutcome hold_import_preview(Imports::Slot& slot, std::expected<ImportPreview, std::string> preview) {
    if (!preview) {
        return std::unexpected(std::move(preview.error()));
    }
    // Written first, because holding the preview moves its contents away.
    std::string written = encode_import_preview(*preview);
    slot.hold(std::move(*preview));
    return std::optional<std::string>(std::move(written));
}

// The import's body on a blocking worker: the slot is taken first and kept for all of the work,
// and whatever it held is dropped before the work starts.
template <class Import>
ImportOutcome run_held_import(Imports& imports, Import&& import) {
    // try_take does not wait: while a folder picker is still open for one import, a second import
    // ends here with the busy text and the first keeps its slot.
    auto slot = imports.try_take();
    if (!slot) {
        return import_busy();
    }
    // From here the old token names nothing, so cancelling the picker or a failed read also costs
    // the earlier preview.
    slot->drop();
    return import(*slot);
}

// The picker's folder scanned, or nothing when the person cancelled.
ImportOutcome import_chosen_folder(Imports::Slot& slot, desktop::FolderDialog& dialog) {
    const desktop::FolderDialogChoice choice = dialog.choose_folder(plugin_folder_dialog_title, std::nullopt);
    if (std::holds_alternative<desktop::FolderDialogCancelled>(choice)) {
        return std::optional<std::string>();
    }
    if (const auto* failure = std::get_if<desktop::FolderDialogError>(&choice)) {
        return std::unexpected(failure->text);
    }
    // Only the chosen path is left once the other two outcomes have returned, and std::get relies
    // on that: it throws on any other alternative.
    return hold_import_preview(slot,
                               plugin_manager::scan_plugin_folder(std::get<std::filesystem::path>(choice)));
}

// Maps the three import outcomes to the answer: an error stays an error, an empty optional (a
// cancelled picker) becomes null, and a preview's text is passed on as JSON that is already
// written.
dispatch::CommandResult answer_import(ImportOutcome outcome) {
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    if (!*outcome) {
        return nullptr;
    }
    return json::WrittenJson(std::move(**outcome));
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> plugin_import_folder(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto imports, invocation.state<Imports>("imports"));
    // The argument is read before the operation starts, so a bad one ends the command with the
    // held preview still in place.
    ZUVO_CO_ASSIGN_OR_RETURN(auto upload, invocation.optional_argument<records::FolderUpload>("upload"));
    // The picker opens on the main thread while this worker, holding the slot, waits for it.
    auto import = [imports = std::move(imports), upload = std::move(upload),
                   dialog = std::make_shared<desktop::ShellFolderDialog>(invocation.shell())]() mutable {
        return run_held_import(*imports, [&](Imports::Slot& slot) {
            // Sent files win over the picker: the dialog is shown only when there is no upload.
            if (upload) {
                return hold_import_preview(
                    slot, plugin_manager::import_dropped_folder(dropped_folder_of(std::move(*upload))));
            }
            return import_chosen_folder(slot, *dialog);
        });
    };
    co_return answer_import(co_await run_plugin_operation(invocation.runtime().blocking, std::move(import)));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_import_git(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto imports, invocation.state<Imports>("imports"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto repository, invocation.argument<std::string>("repository"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto reference, invocation.argument<std::string>("reference"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto authorization, invocation.optional_argument<std::string>("authorization"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto check_only, invocation.optional_argument<bool>("checkOnly"));
    auto import = [imports = std::move(imports), repository = std::move(repository),
                   reference = std::move(reference), authorization = std::move(authorization),
                   check_only = check_only.value_or(false)]() -> ImportOutcome {
        // Shared by both branches, so a check reads the repository with the same arguments and git
        // settings as a real import.
        auto read = [&] {
            return plugin_manager::import_git_repository(repository, reference, authorization,
                                                         imports->git_settings());
        };
        // A check-only read is held nowhere, so the slot is not taken and its token installs nothing.
        if (check_only) {
            auto preview = read();
            if (!preview) {
                return std::unexpected(std::move(preview.error()));
            }
            return std::optional<std::string>(encode_import_preview(*preview));
        }
        // The read runs after the slot is taken, so a busy slot is answered without the repository
        // being read.
        return run_held_import(*imports,
                               [&](Imports::Slot& slot) { return hold_import_preview(slot, read()); });
    };
    co_return answer_import(co_await run_plugin_operation(invocation.runtime().blocking, std::move(import)));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_update_check(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    if (!state->ready) {
        co_return std::unexpected(state->ready.error());
    }
    // Works on a copy of the manager and does not touch Imports, so a check can run beside an
    // import and leaves the held preview alone.
    auto check = [manager = *state->ready, id = std::move(id)] {
        return plugin_manager::check_saved_folder_source(manager, id);
    };
    ZUVO_CO_ASSIGN_OR_RETURN(auto revision,
                             co_await run_plugin_operation(invocation.runtime().blocking, std::move(check)));
    co_return nlohmann::json(std::move(revision));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_update_preview(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto imports, invocation.state<Imports>("imports"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    // Tested before the slot is involved, so a failed set-up cannot drop a held preview.
    if (!state->ready) {
        co_return std::unexpected(state->ready.error());
    }
    // The result is held like any fresh import, so the update can be installed through
    // plugin_import_install with its token.
    auto preview = [manager = *state->ready, imports = std::move(imports), id = std::move(id)] {
        return run_held_import(*imports, [&](Imports::Slot& slot) {
            return hold_import_preview(slot, plugin_manager::preview_saved_folder_source(manager, id));
        });
    };
    co_return answer_import(co_await run_plugin_operation(invocation.runtime().blocking, std::move(preview)));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_import_install(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto imports, invocation.state<Imports>("imports"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto token, invocation.argument<std::string>("token"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto path, invocation.argument<std::string>("path"));
    if (!state->ready) {
        co_return std::unexpected(state->ready.error());
    }
    // Kept as a local because it is needed twice: the worker gets a copy, and the catalog answer
    // after the await uses this one.
    const plugin_manager::PluginManager manager = *state->ready;
    // The preview stays held whatever the install gives, so further candidates of it can follow.
    auto install = [manager, imports = std::move(imports), token = std::move(token),
                    path = std::move(path)]() -> std::expected<plugin_manager::PluginCatalog, std::string> {
        // The slot is kept for the whole install, so no import can drop or replace the preview
        // while a candidate of it is being installed.
        auto slot = imports->try_take();
        if (!slot) {
            return import_busy();
        }
        // An empty slot, for instance after a discard or a failed import, is answered as an
        // expired preview. A held preview goes on to the install together with the token and path;
        // the token is not compared here.
        if (!slot->preview()) {
            return std::unexpected(std::string(plugin_manager::preview_expired_text));
        }
        return plugin_manager::install_previewed_import(manager, *slot->preview(), token, path);
    };
    ZUVO_CO_ASSIGN_OR_RETURN(
        auto catalog, co_await run_plugin_operation(invocation.runtime().blocking, std::move(install)));
    co_return catalog_ready_answer(catalog, manager);
}

boost::asio::awaitable<dispatch::CommandResult> plugin_import_discard(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto imports, invocation.state<Imports>("imports"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto token, invocation.argument<std::string>("token"));
    // Within the task: comparing a token blocks on nothing, and the slot is never waited for.
    auto slot = imports->try_take();
    if (!slot) {
        co_return import_busy();
    }
    // A late discard must not remove a newer preview: if the interface discards token A after an
    // import has put B in the slot, the tokens differ, B stays, and the answer is still null.
    if (slot->preview() && slot->preview()->token == token) {
        slot->drop();
    }
    co_return nullptr;
}

}  // namespace zuvo::app::plugins
