/*
 * Takes the process from a parsed command line to its exit. run_program adds the demo build's
 * trust, then gives start-up a callback that chooses the shell, so neither shell begins before
 * start-up has a context to pass it. hand_over_to_window_program instead replaces the process,
 * passing the arguments on unparsed.
 */
#include "app/assembly/program_main.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/headless_application.hpp"
#include "app/context/loopback_peer_trust.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "audio-client/huddle_tls_config.hpp"
#include "platform/shell/gtk/standalone_error_dialog.hpp"
#include "platform/shell/running_program.hpp"

namespace zuvo::app::assembly {

void run_program(const CommandLine& line, const WindowRun& window) {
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
            [&line, &window](const context::ApplicationContext& context,
                             const startup::StartUpHandOver& start_up) {
                if (line.shell == ShellKind::HeadlessStdio) {
                    // Standard input and output carry the calls here. Overrides and dialogs keep
                    // their defaults, so no state is replaced and save dialogs are dismissed.
                    return run_headless_application(std::cin, std::cout, context, dispatcher_commands(),
                                                    headless_end_of_input_grace, start_up, line.arguments);
                }
                return window(context, start_up);
            },
    });
}

void hand_over_to_window_program(int argc, char** argv) {
    // Drops the program's own name: with argc 3 this copies argv[1] and argv[2]. The std::min
    // makes the range empty, not backwards, when argc is 0.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    // run_program_beside comes back only when the program could not be started, so its result is
    // the error to show.
    startup::fatal_start_error(platform::shell::run_program_beside(window_program_name, arguments),
                               platform::shell::gtk::show_standalone_error_dialog);
}

}  // namespace zuvo::app::assembly
