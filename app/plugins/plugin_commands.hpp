#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The interface's plugin commands: the catalog and its management, and imports with their single
// preview under review. All run their work on the blocking pool but `plugin_import_discard`.
namespace zuvo::app::plugins {

boost::asio::awaitable<dispatch::CommandResult> plugin_catalog(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_change(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_reload(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_module(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_recover(dispatch::CommandInvocation invocation);
// Opens a frame for an installed plugin's page at its current revision (`id`, `revision`) and
// answers the frame's address; refused as plugin_module refuses the module.
boost::asio::awaitable<dispatch::CommandResult> plugin_frame_open(dispatch::CommandInvocation invocation);
// Forgets the frame at `address` once the page has taken it away, so its capability acts for no
// one from then on; an address of no open frame changes nothing. Answers null.
dispatch::CommandResult plugin_frame_close(dispatch::CommandInvocation& invocation);

boost::asio::awaitable<dispatch::CommandResult> plugin_import_folder(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_import_git(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_update_check(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_update_preview(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_import_install(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_import_discard(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::plugins
