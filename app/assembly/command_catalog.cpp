/*
 * Names the commands of the interface and binds the dispatcher's share of them to the functions
 * that run them. Three constant tables with no name in common are the only state: one pairs names
 * with functions, the other two hold bare names. Three accessors give out views of these tables
 * without copying, and a fourth joins all the names into one sorted vector. The paired table must
 * stay strictly sorted, which the compiler checks; the bare lists have no such check and are
 * sorted only in the joined result. A new command goes into exactly one table.
 */
#include "app/assembly/command_catalog.hpp"

#include <algorithm>
#include <array>

#include "app/account/account_commands.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/archive/archive_commands.hpp"
#include "app/deep_links/deep_link_commands.hpp"
#include "app/google/google_commands.hpp"
#include "app/huddle_window/huddle_diagnostics.hpp"
#include "app/huddle_window/huddle_window_commands.hpp"
#include "app/identity/identity_commands.hpp"
#include "app/notifications/notification_commands.hpp"
#include "app/pairing/pairing_commands.hpp"
#include "app/plugin_host/plugin_host_commands.hpp"
#include "app/plugins/plugin_commands.hpp"
#include "app/relay/agent/agent_commands.hpp"
#include "app/relay/channels/channel_commands.hpp"
#include "app/relay/huddle/huddle_commands.hpp"
#include "app/relay/kits/kit_commands.hpp"
#include "app/relay/media/media_commands.hpp"
#include "app/relay/pass_through/relay_http_command.hpp"
#include "app/relay/private_records/private_records_commands.hpp"
#include "app/relay/project_git/project_git_commands.hpp"
#include "app/relay/projects/project_commands.hpp"
#include "app/relay/reminders/reminders_commands.hpp"
#include "app/relay_admin/attachment_commands.hpp"
#include "app/relay_admin/relay_admin_commands.hpp"
#include "app/small_commands/application_commands.hpp"
#include "app/small_commands/small_commands.hpp"
#include "app/startup/sign_out_command.hpp"
#include "app/terminal/terminal_commands.hpp"

namespace zuvo::app::assembly {
namespace {

using dispatch::DispatcherCommand;
using dispatch::Execution;
using dispatch::FailureForm;

// Short names that keep a table row compact. The mode must agree with the slot that holds the
// function: a synchronous row gives its function third and stops there, while an asynchronous row
// puts nullptr third and its function fourth. The neighbours account_status and account_verify
// show the two forms.
constexpr Execution synchronous = Execution::Synchronous;
constexpr Execution asynchronous = Execution::Asynchronous;

// std::to_array takes the length from the list, so a new row needs no count to be changed. Names,
// modes and function addresses are all constants, so the table is built at compile time and is
// ready before any code runs. A row's name equals that of its function, but its prefix does not
// tell the namespace: relay_archive is in archive and file_download in relay::media. An optional
// fifth value sets the form of a failure; only relay_admin_attachment and sign_out give one, and
// the other rows keep the default of DispatcherCommand.
constexpr std::array dispatcher_table = std::to_array<DispatcherCommand>({
    {"account_accept", asynchronous, nullptr, &account::account_accept},
    {"account_change_password", asynchronous, nullptr, &account::account_change_password},
    {"account_create_community", asynchronous, nullptr, &account::account_create_community},
    {"account_forgot", asynchronous, nullptr, &account::account_forgot},
    {"account_invitation", asynchronous, nullptr, &account::account_invitation},
    {"account_invitations", asynchronous, nullptr, &account::account_invitations},
    {"account_invite", asynchronous, nullptr, &account::account_invite},
    {"account_login", asynchronous, nullptr, &account::account_login},
    {"account_logout", asynchronous, nullptr, &account::account_logout},
    {"account_me", asynchronous, nullptr, &account::account_me},
    {"account_register", asynchronous, nullptr, &account::account_register},
    {"account_resend", asynchronous, nullptr, &account::account_resend},
    {"account_reset", asynchronous, nullptr, &account::account_reset},
    {"account_revoke_invitation", asynchronous, nullptr, &account::account_revoke_invitation},
    {"account_slug_available", asynchronous, nullptr, &account::account_slug_available},
    {"account_status", synchronous, &account::account_status},
    {"account_verify", asynchronous, nullptr, &account::account_verify},
    {"app_agent_begin_delete", asynchronous, nullptr, &app_agents::app_agent_begin_delete},
    {"app_agent_begin_leave", asynchronous, nullptr, &app_agents::app_agent_begin_leave},
    {"app_agent_claim", asynchronous, nullptr, &app_agents::app_agent_claim},
    {"app_agent_create", asynchronous, nullptr, &app_agents::app_agent_create},
    {"app_agent_delete", asynchronous, nullptr, &app_agents::app_agent_delete},
    {"app_agent_forget", asynchronous, nullptr, &app_agents::app_agent_forget},
    {"app_agent_git_auth", asynchronous, nullptr, &app_agents::app_agent_git_auth},
    {"app_agent_hold_removal", asynchronous, nullptr, &app_agents::app_agent_hold_removal},
    {"app_agent_join", asynchronous, nullptr, &app_agents::app_agent_join},
    {"app_agent_list", asynchronous, nullptr, &app_agents::app_agent_list},
    {"app_agent_media", asynchronous, nullptr, &app_agents::app_agent_media},
    {"app_agent_port", asynchronous, nullptr, &app_agents::app_agent_port},
    {"app_agent_portable", asynchronous, nullptr, &app_agents::app_agent_portable},
    {"app_agent_publish", asynchronous, nullptr, &app_agents::app_agent_publish},
    {"app_agent_publish_profile", asynchronous, nullptr, &app_agents::app_agent_publish_profile},
    {"app_agent_query", asynchronous, nullptr, &app_agents::app_agent_query},
    {"app_agent_release", synchronous, &app_agents::app_agent_release},
    {"app_agent_release_removal", synchronous, &app_agents::app_agent_release_removal},
    {"app_agent_remember", asynchronous, nullptr, &app_agents::app_agent_remember},
    {"app_agent_rename", asynchronous, nullptr, &app_agents::app_agent_rename},
    {"app_agent_search_profiles", asynchronous, nullptr, &app_agents::app_agent_search_profiles},
    {"app_agent_set_picture", asynchronous, nullptr, &app_agents::app_agent_set_picture},
    {"app_agent_set_type", asynchronous, nullptr, &app_agents::app_agent_set_type},
    {"app_agent_state_load", asynchronous, nullptr, &app_agents::app_agent_state_load},
    {"app_agent_state_set", asynchronous, nullptr, &app_agents::app_agent_state_set},
    {"app_agent_upload", asynchronous, nullptr, &app_agents::app_agent_upload},
    {"deep_link_take", synchronous, &deep_links::deep_link_take},
    {"deep_link_watch", synchronous, &deep_links::deep_link_watch},
    {"dock_permission", asynchronous, nullptr, &small_commands::dock_permission},
    {"enterprise_login_gate", asynchronous, nullptr, &account::enterprise_login_gate},
    {"file_download", asynchronous, nullptr, &relay::media::file_download},
    {"get_os_idle_seconds", synchronous, &small_commands::get_os_idle_seconds},
    {"google_adopt", asynchronous, nullptr, &google::google_adopt},
    {"google_connect", asynchronous, nullptr, &google::google_connect},
    {"google_connect_cancel", synchronous, &google::google_connect_cancel},
    {"google_connect_sealed", asynchronous, nullptr, &google::google_connect_sealed},
    {"google_connect_wait", asynchronous, nullptr, &google::google_connect_wait},
    {"google_disconnect", asynchronous, nullptr, &google::google_disconnect},
    {"google_request", asynchronous, nullptr, &google::google_request},
    {"google_status", asynchronous, nullptr, &google::google_status},
    {"huddle_close", asynchronous, nullptr, &relay::huddle::huddle_close},
    {"huddle_diagnostic", asynchronous, nullptr, &huddle_window::huddle_diagnostic},
    {"huddle_open", synchronous, &relay::huddle::huddle_open},
    {"huddle_touch", synchronous, &relay::huddle::huddle_touch},
    {"huddle_window_action", synchronous, &huddle_window::huddle_window_action},
    {"huddle_window_hide", synchronous, &huddle_window::huddle_window_hide},
    {"huddle_window_open", asynchronous, nullptr, &huddle_window::huddle_window_open},
    {"huddle_window_reset_incoming", synchronous, &huddle_window::huddle_window_reset_incoming},
    {"huddle_window_update", synchronous, &huddle_window::huddle_window_update},
    {"huddle_window_watch", synchronous, &huddle_window::huddle_window_watch},
    {"identity_prepare_remote_agent_authorization", asynchronous, nullptr,
     &identity::identity_prepare_remote_agent_authorization},
    {"identity_restore", asynchronous, nullptr, &identity::identity_restore},
    {"keep_awake_set", synchronous, &small_commands::keep_awake_set},
    {"legacy_communities", asynchronous, nullptr, &small_commands::legacy_communities},
    {"media_copy_image", asynchronous, nullptr, &relay::media::media_copy_image},
    {"media_download", asynchronous, nullptr, &relay::media::media_download},
    {"media_stream_base", synchronous, &relay::media::media_stream_base},
    {"notification_show", asynchronous, nullptr, &notifications::notification_show},
    {"pairing_account", asynchronous, nullptr, &pairing::pairing_account},
    {"pairing_cancel", asynchronous, nullptr, &pairing::pairing_cancel},
    {"pairing_confirm", synchronous, &pairing::pairing_confirm},
    {"pairing_deny", synchronous, &pairing::pairing_deny},
    {"pairing_start", synchronous, &pairing::pairing_start},
    {"pairing_status", synchronous, &pairing::pairing_status},
    {"plugin_catalog", asynchronous, nullptr, &plugins::plugin_catalog},
    {"plugin_change", asynchronous, nullptr, &plugins::plugin_change},
    {"plugin_frame_close", synchronous, &plugins::plugin_frame_close},
    {"plugin_frame_open", asynchronous, nullptr, &plugins::plugin_frame_open},
    {"plugin_host_mcp_close", synchronous, &plugin_host::plugin_host_mcp_close},
    {"plugin_host_mcp_reply", synchronous, &plugin_host::plugin_host_mcp_reply},
    {"plugin_host_mcp_serve", asynchronous, nullptr, &plugin_host::plugin_host_mcp_serve},
    {"plugin_host_process_kill", synchronous, &plugin_host::plugin_host_process_kill},
    {"plugin_host_process_spawn", asynchronous, nullptr, &plugin_host::plugin_host_process_spawn},
    {"plugin_host_process_write", asynchronous, nullptr, &plugin_host::plugin_host_process_write},
    {"plugin_host_read_file", asynchronous, nullptr, &plugin_host::plugin_host_read_file},
    {"plugin_host_request", asynchronous, nullptr, &plugin_host::plugin_host_request},
    {"plugin_host_resolve_directory", asynchronous, nullptr, &plugin_host::plugin_host_resolve_directory},
    {"plugin_host_run_command", asynchronous, nullptr, &plugin_host::plugin_host_run_command},
    {"plugin_host_upload", asynchronous, nullptr, &plugin_host::plugin_host_upload},
    {"plugin_import_discard", asynchronous, nullptr, &plugins::plugin_import_discard},
    {"plugin_import_folder", asynchronous, nullptr, &plugins::plugin_import_folder},
    {"plugin_import_git", asynchronous, nullptr, &plugins::plugin_import_git},
    {"plugin_import_install", asynchronous, nullptr, &plugins::plugin_import_install},
    {"plugin_module", asynchronous, nullptr, &plugins::plugin_module},
    {"plugin_recover", asynchronous, nullptr, &plugins::plugin_recover},
    {"plugin_reload", asynchronous, nullptr, &plugins::plugin_reload},
    {"plugin_update_check", asynchronous, nullptr, &plugins::plugin_update_check},
    {"plugin_update_preview", asynchronous, nullptr, &plugins::plugin_update_preview},
    {"relay_admin_attachment", asynchronous, nullptr, &relay_admin::relay_admin_attachment,
     FailureForm::WrittenJson},
    {"relay_admin_discover", asynchronous, nullptr, &relay_admin::relay_admin_discover},
    {"relay_admin_request", asynchronous, nullptr, &relay_admin::relay_admin_request},
    {"relay_admin_save_attachment", asynchronous, nullptr, &relay_admin::relay_admin_save_attachment},
    {"relay_agent_library", asynchronous, nullptr, &app_agents::relay_agent_library},
    {"relay_agent_log_proof", asynchronous, nullptr, &relay::agent::relay_agent_log_proof},
    {"relay_agent_memories_read", asynchronous, nullptr, &relay::agent::relay_agent_memories_read},
    {"relay_agent_observer", asynchronous, nullptr, &relay::agent::relay_agent_observer},
    {"relay_agent_resolve", asynchronous, nullptr, &relay::agent::relay_agent_resolve},
    {"relay_archive", asynchronous, nullptr, &archive::relay_archive},
    {"relay_channel_publish", asynchronous, nullptr, &relay::channels::relay_channel_publish},
    {"relay_channel_sign", asynchronous, nullptr, &relay::channels::relay_channel_sign},
    {"relay_decode_read_state", asynchronous, nullptr, &relay::private_records::relay_decode_read_state},
    {"relay_decode_reminders", asynchronous, nullptr, &relay::reminders::relay_decode_reminders},
    {"relay_decode_sidebar", asynchronous, nullptr, &relay::private_records::relay_decode_sidebar},
    {"relay_direct_message", asynchronous, nullptr, &relay::channels::relay_direct_message},
    {"relay_git_authorization", asynchronous, nullptr, &relay::projects::relay_git_authorization},
    {"relay_http", asynchronous, nullptr, &relay::pass_through::relay_http},
    {"relay_kit_decode", asynchronous, nullptr, &relay::kits::relay_kit_decode},
    {"relay_kit_prepare", asynchronous, nullptr, &relay::kits::relay_kit_prepare},
    {"relay_kit_sign", asynchronous, nullptr, &relay::kits::relay_kit_sign},
    {"relay_project_git", asynchronous, nullptr, &relay::project_git::relay_project_git},
    {"relay_project_git_cancel", synchronous, &relay::project_git::relay_project_git_cancel},
    {"relay_publish_read_state", asynchronous, nullptr, &relay::private_records::relay_publish_read_state},
    {"relay_sign", asynchronous, nullptr, &relay::channels::relay_sign},
    {"relay_sign_read_state", asynchronous, nullptr, &relay::private_records::relay_sign_read_state},
    {"relay_sign_reminder", asynchronous, nullptr, &relay::reminders::relay_sign_reminder},
    {"relay_sign_sidebar", asynchronous, nullptr, &relay::private_records::relay_sign_sidebar},
    {"relay_upload", asynchronous, nullptr, &relay::media::relay_upload},
    {"relay_upload_begin", asynchronous, nullptr, &relay::media::relay_upload_begin},
    {"relay_upload_cancel", synchronous, &relay::media::relay_upload_cancel},
    {"relay_upload_chunk", asynchronous, nullptr, &relay::media::relay_upload_chunk},
    {"relay_workflow_runs", asynchronous, nullptr, &relay::projects::relay_workflow_runs},
    {"repositories_folder_validate", asynchronous, nullptr, &small_commands::repositories_folder_validate},
    {"sign_out", asynchronous, nullptr, &startup::sign_out, FailureForm::MessageObject},
    {"sign_out_wipe_refusal", synchronous, &startup::sign_out_wipe_refusal},
    {"system_hour_cycle", synchronous, &small_commands::system_hour_cycle},
    {"terminal_close", asynchronous, nullptr, &terminal::terminal_close},
    {"terminal_close_owner", asynchronous, nullptr, &terminal::terminal_close_owner},
    {"terminal_create_owner", asynchronous, nullptr, &terminal::terminal_create_owner},
    {"terminal_read", asynchronous, nullptr, &terminal::terminal_read},
    {"terminal_resize", asynchronous, nullptr, &terminal::terminal_resize},
    {"terminal_spawn", asynchronous, nullptr, &terminal::terminal_spawn},
    {"terminal_write", asynchronous, nullptr, &terminal::terminal_write},
    {"title_bar_double_click", synchronous, &small_commands::title_bar_double_click},
    {"unread_indicator_set", synchronous, &small_commands::unread_indicator_set},
    {"update_restart", asynchronous, nullptr, &small_commands::update_restart},
    {"workspace_pick_folder", asynchronous, nullptr, &small_commands::workspace_pick_folder},
});

// Reports whether the names rise strictly from row to row. Comparing neighbours is enough: if a <
// b and b < c then a < c, so one pass proves the order of the whole table. It also proves that no
// name occurs twice, since one of the neighbouring pairs would then fail the strict test. It is
// constexpr so that the static_assert below can call it.
constexpr bool in_byte_order(std::span<const DispatcherCommand> table) {
    // Starts at 1 because each step looks back at index - 1. A table with no row or a single row
    // skips the loop and counts as ordered.
    for (std::size_t index = 1; index < table.size(); ++index) {
        // The negated < makes an equal pair fail just like a reversed one. A name that begins a
        // longer one comes first, so app_agent_port precedes app_agent_portable. The underscore
        // (0x5F) sorts below the lowercase letters (from 0x61), so a name such as
        // account_invitation_x would go before account_invitations, not after it.
        if (!(table[index - 1].name < table[index].name)) {
            return false;
        }
    }
    return true;
}
// Stops the build when a row is put in the wrong place or a name is repeated, so code that reads
// the table may rely on the order, for instance for a binary search. It looks at names only:
// whether a row's mode agrees with its filled slot has to be checked by hand. The two lists below
// are outside this check.
static_assert(in_byte_order(dispatcher_table), "the dispatcher table is kept in byte order of the names");

// Names without a function: none of them has a row in dispatcher_table, so a lookup there does not
// find them. Keep it that way when adding one, since a name present in both would appear twice in
// the joined listing.
constexpr std::array browser_names = std::to_array<std::string_view>({
    "browser_action",
    "browser_attach",
    "browser_detach",
    "browser_navigate",
    "browser_set_bounds",
    "browser_status",
});

// Names found neither in dispatcher_table nor in the browser list. To give one a function, delete
// it here and insert its row above at the sorted place: notification_permission_state directly
// before notification_show, request_notification_access between repositories_folder_validate and
// sign_out.
constexpr std::array unhandled_names = std::to_array<std::string_view>({
    "notification_permission_state",
    "request_notification_access",
});

}  // namespace

// The span points straight at the constant table, so it is cheap to pass by value, stays valid for
// the whole run and can be read from several threads without a lock. Rows come in the byte order
// asserted above.
std::span<const DispatcherCommand> dispatcher_commands() {
    return dispatcher_table;
}

// Callers get the list in the order written above. It is alphabetical, but nothing enforces that,
// so do not build a binary search on it.
std::span<const std::string_view> browser_command_names() {
    return browser_names;
}

// A view like the two above, borrowed and constant; it carries names only, with no mode or
// function to run.
std::span<const std::string_view> unhandled_permitted_command_names() {
    return unhandled_names;
}

// Builds a new vector on each call, so the caller owns it and may change it; the characters are
// not copied, as the views point at string literals that last for the whole run. Because the
// result is computed, a name added to any of the three tables shows up here with no further edit.
// Each call allocates and sorts again, so a caller that needs the list often should keep it.
std::vector<std::string_view> interface_command_names() {
    std::vector<std::string_view> names;
    for (const DispatcherCommand& command : dispatcher_table) {
        names.push_back(command.name);
    }
    // The order of these two appends does not matter, since the sort below puts the names in
    // place. Duplicates are not removed: each name comes out once only because the three tables
    // share none.
    names.insert(names.end(), browser_names.begin(), browser_names.end());
    names.insert(names.end(), unhandled_names.begin(), unhandled_names.end());
    // The table's names arrive sorted, but those appended after them are out of place:
    // browser_action would follow workspace_pick_folder, though it belongs between
    // app_agent_upload and deep_link_take. Sorting the whole vector interleaves the three lists,
    // so a name's position does not reveal which list it came from.
    std::ranges::sort(names);
    return names;
}

}  // namespace zuvo::app::assembly
