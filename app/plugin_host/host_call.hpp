#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/dispatch/command_invocation.hpp"
#include "app/plugin_host/host_owner.hpp"
#include "app/plugins/plugin_grant_lookups.hpp"
#include "plugin-manager/lib/plugin_home.hpp"

// What every host-service command that names a plugin shares before its lookup: the plugin the
// page names, and who the call is judged to speak for.
namespace zuvo::app::plugin_host {

// The `id` and `revision` arguments, as the page sent them.
struct NamedPlugin {
    std::string id;
    std::string revision;
};

// A call that may go on to its lookup: a copy of the ready manager, which moves to the blocking
// worker, and the caller formed from the calling frame.
struct HostCall {
    plugin_manager::PluginManager manager;
    plugins::PluginCaller caller;
};

// Reads `id` and `revision`; fails with the argument error.
std::expected<NamedPlugin, std::string> read_named_plugin(const dispatch::CommandInvocation& invocation);

// The owner that a verified call speaks as.
HostOwner host_owner_of(const dispatch::CommandInvocation& invocation, const HostCall& call);

// The owner a call naming plugin `id` speaks as, judged by the frame it came from: none when the
// frame is unknown or tied to another plugin.
std::optional<HostOwner> calling_owner(const dispatch::CommandInvocation& invocation, std::string_view id);

// The managed `PluginManager`, ready, and the caller of the frame the shell reported, which must
// be the plugin named. Fails with the manager's text, or with plugins::plugin_caller_refused_text
// for a call that names another plugin or comes from a frame the core does not know; each
// command puts the failure on its own route. Call it once every argument is read, so that an
// argument error comes first.
std::expected<HostCall, std::string> form_host_call(const dispatch::CommandInvocation& invocation,
                                                    const NamedPlugin& named);

}  // namespace zuvo::app::plugin_host
