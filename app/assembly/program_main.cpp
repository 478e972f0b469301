#include "app/assembly/program_main.hpp"

#include <iostream>

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/headless_application.hpp"
#include "app/assembly/window_application.hpp"
#include "app/context/application_context.hpp"
#include "app/context/loopback_peer_trust.hpp"
#include "app/relay/relay_http_client.hpp"
#include "app/startup/run_application.hpp"
#include "audio-client/huddle_tls_config.hpp"
#include "platform/shell/gtk/standalone_error_dialog.hpp"

namespace zuvo::app::assembly {

void run_program(const CommandLine& line, const WindowTestHooks& hooks) {
    // Only a demo build has an authority of its own, that of the loopback peers it was built for.
    if (const std::string_view authority = context::built_in_test_authority_pem(); !authority.empty()) {
        audio_client::trust_additional_huddle_authority(std::string(authority));
        relay::trust_additional_relay_authority(std::string(authority));
    }
    const auto command_names = interface_command_names();
    startup::run_application({
        .command_names = command_names,
        // Start-up fails before any window exists, so the dialog stands alone; the headless shell
        // reports on standard error only.
        .show_error = line.shell == ShellKind::Window
                          ? startup::ErrorDialog(platform::shell::gtk::show_standalone_error_dialog)
                          : startup::ErrorDialog(),
        .run =
            [&line, &hooks](const context::ApplicationContext& context,
                            const startup::StartUpHandOver& start_up) {
                if (line.shell == ShellKind::HeadlessStdio) {
                    return run_headless_application(std::cin, std::cout, context, dispatcher_commands(),
                                                    headless_end_of_input_grace, start_up, line.arguments);
                }
                return run_window_application(line, context, dispatcher_commands(), start_up, hooks);
            },
    });
}

}  // namespace zuvo::app::assembly
