#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/context/application_context.hpp"
#include "app/deep_links/deep_link_service.hpp"
#include "app/dispatch/managed_states.hpp"
#include "platform/shell/single_instance.hpp"

namespace zuvo::app::deep_links {

enum class InstanceRole { Running, HandedOver };

// The deep-link side of one copy of the program: single-instance forwarding of a second copy's
// link to the running copy, the deep-link service, and the launch link of the setup step.
class DeepLinkHost {
public:
    // `register_schemes` makes this program the desktop's handler of the scheme; a copy without
    // desktop integration passes none.
    DeepLinkHost(const context::ApplicationContext& context, std::vector<std::string> arguments,
                 DeepLinkService::Registration register_schemes);
    DeepLinkHost(const DeepLinkHost&) = delete;
    DeepLinkHost& operator=(const DeepLinkHost&) = delete;
    ~DeepLinkHost();

    // Becomes the running copy and listens for second copies, or finds one running. A copy that
    // handed its arguments over should end. Failures are reported and leave this copy running.
    InstanceRole claim_single_instance(platform::shell::WhenAnotherCopyRuns when_another_runs);

    // Hand-overs bring this shell's main window to the front from now on.
    void attach(platform::shell::WindowShell& shell);
    // Stops listening for second copies; call before the shell goes away.
    void stop();

    // The setup step's part: links of the launch and of later hand-overs go to `DeepLinks`.
    void read_launch_deep_link(platform::shell::WindowShell& shell, const dispatch::ManagedStates& states);

private:
    std::string m_identifier;
    std::vector<std::string> m_arguments;
    std::shared_ptr<DeepLinkService> m_service;
    std::shared_ptr<std::atomic<platform::shell::WindowShell*>> m_shell;
    std::unique_ptr<platform::shell::InstanceListener> m_listener;
};

}  // namespace zuvo::app::deep_links
