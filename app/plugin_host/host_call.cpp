/*
 * Turns an invocation into the identity it acts under. A command reads the named plugin, has it
 * matched against the calling frame to form a call, and derives the owner from that;
 * `calling_owner` reaches an owner from the frame alone, without needing a ready manager.
 */
#include "app/plugin_host/host_call.hpp"

#include "app/plugins/plugin_answers.hpp"
#include "app/plugins/plugin_frames.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::plugin_host {

std::expected<NamedPlugin, std::string> read_named_plugin(const dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_ASSIGN_OR_RETURN(auto revision, invocation.argument<std::string>("revision"));
    return NamedPlugin{std::move(id), std::move(revision)};
}

std::expected<HostCall, std::string> form_host_call(const dispatch::CommandInvocation& invocation,
                                                    const NamedPlugin& named) {
    ZUVO_ASSIGN_OR_RETURN(auto state, plugins::plugin_manager_state(invocation));
    ZUVO_ASSIGN_OR_RETURN(
        auto caller, plugins::calling_plugin(*state->frames, invocation.call().message.plugin_frame, named.id,
                                             named.revision));
    // Readiness is tested after the caller, so a refused caller gets the refusal text even while
    // the manager is not ready.
    if (!state->ready) {
        return std::unexpected(state->ready.error());
    }
    return HostCall{*state->ready, std::move(caller)};
}

HostOwner host_owner_of(const dispatch::CommandInvocation& invocation, const HostCall& call) {
    // The flag records whether the message came from a plugin frame.
    return HostOwner{call.caller.id(), invocation.call().message.plugin_frame.has_value()};
}

std::optional<HostOwner> calling_owner(const dispatch::CommandInvocation& invocation, std::string_view id) {
    const auto& frame = invocation.call().message.plugin_frame;
    // Without a plugin frame there is nothing to compare, so `id` is taken as given and the flag
    // is false.
    if (!frame) {
        return HostOwner{std::string(id), false};
    }
    const auto state = plugins::plugin_manager_state(invocation);
    if (!state) {
        return std::nullopt;
    }
    const auto caller = (*state)->frames->find(*frame);
    if (!caller || caller->id() != id) {
        return std::nullopt;
    }
    return HostOwner{caller->id(), true};
}

}  // namespace zuvo::app::plugin_host
