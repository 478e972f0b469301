/*
 * Answers the page's two deep-link calls by passing them on to the shared `DeepLinks` state. Both
 * go through one helper that finds the calling window and the state and refuses other windows, so
 * nothing is taken or replaced before that check.
 */
#include "app/deep_links/deep_link_commands.hpp"

#include "app/deep_links/deep_links.hpp"

namespace zuvo::app::deep_links {
namespace {

// The links a launch brought, which only the main window takes and watches.
std::expected<std::shared_ptr<DeepLinks>, std::string> main_window_links(
    const dispatch::CommandInvocation& invocation) {
    auto window = invocation.calling_window();
    if (!window) {
        return std::unexpected(window.error());
    }
    auto links = invocation.state<DeepLinks>("state");
    if (!links) {
        return std::unexpected(links.error());
    }
    if (window->label != platform::shell::main_window_label) {
        return std::unexpected(std::string(deep_links_main_window_only_text));
    }
    return std::move(*links);
}

}  // namespace

dispatch::CommandResult deep_link_take(dispatch::CommandInvocation& invocation) {
    auto links = main_window_links(invocation);
    if (!links) {
        return std::unexpected(links.error());
    }
    auto taken = (*links)->take();
    if (!taken) {
        return std::unexpected(taken.error());
    }
    return nlohmann::json(*taken);
}

// A page that watches first and takes afterwards misses no link: one that came before the watch is
// still in the queue, and a later one is announced on the channel.
dispatch::CommandResult deep_link_watch(dispatch::CommandInvocation& invocation) {
    auto links = main_window_links(invocation);
    if (!links) {
        return std::unexpected(links.error());
    }
    auto channel = invocation.channel("onEvent");
    if (!channel) {
        return std::unexpected(channel.error());
    }
    if (auto watched = (*links)->watch(std::move(*channel)); !watched) {
        return std::unexpected(watched.error());
    }
    // Success carries no data, so the page gets a JSON null.
    return nullptr;
}

}  // namespace zuvo::app::deep_links
