/*
 * Finds deep links in argument lists and carries them to the `DeepLinks` queue. A launch link is
 * read from the stored arguments, while a second copy's link goes through
 * `hand_over_from_second_copy` to the service, which announces it to its listeners.
 * `read_launch_deep_link` joins the two paths, as its listener and its launch loop both end in
 * `deep_links_push`. The mutex guards the listener list; the schemes and launch arguments don't
 * change after construction.
 */
#include "app/deep_links/deep_link_service.hpp"

#include <algorithm>

#include "core/url/url.hpp"
#include "platform/known_folders.hpp"
#include "platform/shell/desktop_entry.hpp"
#include "platform/shell/running_program.hpp"

namespace zuvo::app::deep_links {

std::optional<std::string> deep_link_in_arguments(std::span<const std::string> arguments,
                                                  std::span<const std::string> schemes) {
    if (arguments.size() != 1) {
        return std::nullopt;
    }
    const auto parsed = url::Url::parse(arguments.front());
    if (!parsed || std::ranges::find(schemes, parsed->scheme()) == schemes.end()) {
        return std::nullopt;
    }
    return parsed->href();
}

DeepLinkService::DeepLinkService(std::vector<std::string> schemes, std::vector<std::string> launch_arguments,
                                 Registration register_schemes)
    : m_schemes(std::move(schemes)),
      m_launch_arguments(std::move(launch_arguments)),
      m_register_schemes(std::move(register_schemes)) {}

void DeepLinkService::listen(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::make_shared<const Listener>(std::move(listener)));
}

// Parses the launch arguments anew on each call and doesn't use them up, so a second call returns
// the same link. A launch without a link is an empty list, not an error.
std::expected<std::vector<std::string>, std::string> DeepLinkService::current_links() const {
    std::vector<std::string> links;
    if (auto link = deep_link_in_arguments(m_launch_arguments, m_schemes)) {
        links.push_back(std::move(*link));
    }
    return links;
}

std::expected<void, std::string> DeepLinkService::register_schemes() const {
    if (!m_register_schemes) {
        return {};
    }
    return m_register_schemes();
}

void DeepLinkService::take_second_copy_arguments(std::span<const std::string> arguments) {
    auto link = deep_link_in_arguments(arguments, m_schemes);
    if (!link) {
        return;
    }
    // The list is copied under the lock and called outside it, so a listener may itself call
    // `listen` without deadlock. The shared pointers keep each listener alive during the call; one
    // added meanwhile hears only later links.
    std::vector<std::shared_ptr<const Listener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners = m_listeners;
    }
    const nlohmann::json payload = nlohmann::json::array({std::move(*link)});
    for (const auto& listener : listeners) {
        (*listener)(payload);
    }
}

std::expected<void, std::string> register_desktop_deep_link_schemes(
    const context::ApplicationContext& context) {
    auto program = platform::shell::running_program_path();
    if (!program) {
        return std::unexpected(program.error());
    }
    auto data_home = platform::known_folder(platform::KnownFolder::LocalData);
    auto config_home = platform::known_folder(platform::KnownFolder::RoamingData);
    if (!data_home || !config_home) {
        return std::unexpected(std::string("the user's data folders are unknown"));
    }
    platform::shell::DeepLinkRegistration registration;
    registration.product_name = context.product_name;
    registration.desktop_file_name = "zuvo.desktop";
    registration.program = *program;
    registration.schemes = {std::string(context::deep_link_scheme)};
    // The icon is optional: without assets, or without this one, the scheme is registered with the
    // icon fields left unset.
    if (const auto icon = context.assets != nullptr ? context.assets->get_asset(context::desktop_icon_path)
                                                    : std::nullopt) {
        registration.icon_name = "zuvo";
        registration.icon_png.assign(icon->begin(), icon->end());
        registration.icon_size = context::desktop_icon_size;
    }
    return platform::shell::register_deep_link_schemes(registration, *data_home, *config_home);
}

// Call this once per service, since a second call would add a second listener and queue each later
// link twice. The listener keeps references to `shell` and `diagnostics`, which must outlive its
// calls, but shares ownership of `links`. Listening starts before the launch link is read, so a
// link handed over in between is not lost. A failed step is reported and the next still runs.
void read_launch_deep_link(platform::shell::WindowShell& shell, const std::shared_ptr<DeepLinks>& links,
                           DeepLinkService& service, std::ostream& diagnostics) {
    service.listen([&shell, links, &diagnostics](const nlohmann::json& payload) {
        if (!payload.is_array() ||
            !std::ranges::all_of(payload, [](const nlohmann::json& url) { return url.is_string(); })) {
            return;
        }
        for (const nlohmann::json& url : payload) {
            deep_links_push(shell, *links, url.get<std::string>(), diagnostics);
        }
    });
    if (auto launch = service.current_links(); !launch) {
        diagnostics << "Could not read the launch deep link: " << launch.error() << "\n";
    } else {
        for (std::string& link : *launch) {
            deep_links_push(shell, *links, std::move(link), diagnostics);
        }
    }
    if (auto registered = service.register_schemes(); !registered) {
        diagnostics << "Could not register " << context::deep_link_scheme
                    << ":// for this binary: " << registered.error() << "\n";
    }
}

void hand_over_from_second_copy(platform::shell::WindowShell* shell, DeepLinkService& service,
                                std::span<const std::string> arguments, std::ostream& diagnostics) {
    service.take_second_copy_arguments(arguments);
    // Asked for here as well, because a second copy without a link announces nothing yet should
    // still bring the window forward. The shell is null before `attach` and after `stop`.
    if (shell != nullptr) {
        focus_main_for_deep_link(*shell, diagnostics);
    }
}

}  // namespace zuvo::app::deep_links
