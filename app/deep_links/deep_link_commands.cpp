#include "app/deep_links/deep_link_commands.hpp"

#include "app/deep_links/deep_links.hpp"

namespace zuvo::app::deep_links {

dispatch::CommandResult deep_link_take(dispatch::CommandInvocation& invocation) {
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
    auto taken = (*links)->take();
    if (!taken) {
        return std::unexpected(taken.error());
    }
    return nlohmann::json(*taken);
}

dispatch::CommandResult deep_link_watch(dispatch::CommandInvocation& invocation) {
    auto window = invocation.calling_window();
    if (!window) {
        return std::unexpected(window.error());
    }
    auto links = invocation.state<DeepLinks>("state");
    if (!links) {
        return std::unexpected(links.error());
    }
    auto channel = invocation.channel("onEvent");
    if (!channel) {
        return std::unexpected(channel.error());
    }
    if (window->label != platform::shell::main_window_label) {
        return std::unexpected(std::string(deep_links_main_window_only_text));
    }
    if (auto watched = (*links)->watch(std::move(*channel)); !watched) {
        return std::unexpected(watched.error());
    }
    return nullptr;
}

}  // namespace zuvo::app::deep_links
