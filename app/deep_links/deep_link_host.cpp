/*
 * Ties one process's deep-link service to the single-instance socket and the window shell. A claim
 * either yields a listener, whose callback passes a second copy's arguments to the service, or
 * shows that another copy already runs. The callback shares the service and an atomic shell
 * pointer with the host; `attach` fills that pointer and `stop` clears it.
 */
#include "app/deep_links/deep_link_host.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace zuvo::app::deep_links {

namespace shell = platform::shell;

// `m_service` copies `m_arguments`, not the parameter, which has been moved from by then; this
// relies on `m_arguments` being declared before it.
DeepLinkHost::DeepLinkHost(const context::ApplicationContext& context, std::vector<std::string> arguments,
                           DeepLinkService::Registration register_schemes)
    : m_identifier(context.identifier),
      m_arguments(std::move(arguments)),
      m_service(
          std::make_shared<DeepLinkService>(std::vector<std::string>{std::string(context::deep_link_scheme)},
                                            m_arguments, std::move(register_schemes))),
      m_shell(std::make_shared<std::atomic<shell::WindowShell*>>(nullptr)) {}

DeepLinkHost::~DeepLinkHost() {
    stop();
}

InstanceRole DeepLinkHost::claim_single_instance(shell::WhenAnotherCopyRuns when_another_runs) {
    const auto socket = shell::single_instance_socket_path(m_identifier);
    if (!socket) {
        return InstanceRole::Running;
    }
    std::error_code ignored;
    // If the current folder can't be read, the path is empty and the claim still goes ahead.
    const shell::InstanceArguments mine{m_arguments, std::filesystem::current_path(ignored).string()};
    auto claim = shell::claim_single_instance(
        *socket, mine,
        [service = m_service, running = m_shell](shell::InstanceArguments handed) {
            hand_over_from_second_copy(running->load(), *service, handed.arguments, std::cerr);
        },
        when_another_runs);
    if (!claim) {
        std::cerr << "zuvo: single instance: " << claim.error() << "\n";
        return InstanceRole::Running;
    }
    // No listener means another copy holds the socket. Only under `HandOver` does this copy report
    // that it is done; otherwise it runs on without listening.
    if (!claim->listener) {
        return when_another_runs == shell::WhenAnotherCopyRuns::HandOver ? InstanceRole::HandedOver
                                                                         : InstanceRole::Running;
    }
    m_listener = std::move(claim->listener);
    return InstanceRole::Running;
}

void DeepLinkHost::attach(shell::WindowShell& window_shell) {
    m_shell->store(&window_shell);
}

// Can run twice, as the destructor calls it again: resetting an empty listener and storing null
// change nothing.
void DeepLinkHost::stop() {
    m_listener.reset();
    m_shell->store(nullptr);
}

void DeepLinkHost::read_launch_deep_link(shell::WindowShell& window_shell,
                                         const dispatch::ManagedStates& states) {
    auto links = states.find<DeepLinks>();
    if (links == nullptr) {
        return;
    }
    deep_links::read_launch_deep_link(window_shell, links, *m_service, std::cerr);
}

}  // namespace zuvo::app::deep_links
