#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/application_context.hpp"
#include "app/deep_links/deep_links.hpp"

namespace zuvo::app::deep_links {

inline constexpr std::string_view new_deep_link_event = "deep-link://new-url";

// The link an argument list carries: its one argument after the program's own switches, when
// that parses as a URL of one of the schemes, in the URL parser's written form.
std::optional<std::string> deep_link_in_arguments(std::span<const std::string> arguments,
                                                  std::span<const std::string> schemes);

// The window shell's deep-link service: the links this process was started with, the links
// that a second copy hands over (announced as one "deep-link://new-url" event whose payload is
// a JSON array of URL texts), and the registration of the schemes with the desktop.
class DeepLinkService {
public:
    using Registration = std::function<std::expected<void, std::string>()>;
    using Listener = std::function<void(const nlohmann::json& payload)>;

    DeepLinkService(std::vector<std::string> schemes, std::vector<std::string> launch_arguments,
                    Registration register_schemes);

    // Listeners run on the thread that announces the event.
    void listen(Listener listener);
    [[nodiscard]] std::expected<std::vector<std::string>, std::string> current_links() const;
    [[nodiscard]] std::expected<void, std::string> register_schemes() const;
    // A second copy's argument list; announces its link when it carries one.
    void take_second_copy_arguments(std::span<const std::string> arguments);

private:
    std::vector<std::string> m_schemes;
    std::vector<std::string> m_launch_arguments;
    Registration m_register_schemes;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<const Listener>> m_listeners;
};

// Makes the running program the desktop's handler of the context's deep-link scheme.
std::expected<void, std::string> register_desktop_deep_link_schemes(
    const context::ApplicationContext& context);

// The setup step's part: listens for new links, takes in the launch links, registers the scheme.
void read_launch_deep_link(platform::shell::WindowShell& shell, const std::shared_ptr<DeepLinks>& links,
                           DeepLinkService& service, std::ostream& diagnostics);

// What the running copy does when a second copy hands its arguments over.
void hand_over_from_second_copy(platform::shell::WindowShell* shell, DeepLinkService& service,
                                std::span<const std::string> arguments, std::ostream& diagnostics);

}  // namespace zuvo::app::deep_links
