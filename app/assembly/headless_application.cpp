#include "app/assembly/headless_application.hpp"

#include "app/assembly/application_runtime.hpp"
#include "app/assembly/core_run.hpp"
#include "app/deep_links/deep_link_host.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace zuvo::app::assembly {

int run_headless_application(std::istream& input, std::ostream& output,
                             const context::ApplicationContext& context,
                             std::span<const dispatch::DispatcherCommand> commands,
                             std::chrono::milliseconds end_of_input_grace,
                             const startup::StartUpHandOver& start_up, std::vector<std::string> arguments,
                             StateOverrides overrides, HeadlessDialogs dialogs) {
    // A script's session never ends because another copy runs, and never disturbs it; it takes
    // second copies' links only when it is the copy that runs. It has no desktop integration, so
    // it leaves the desktop's handler of the scheme alone.
    deep_links::DeepLinkHost deep_links(context, std::move(arguments), nullptr);
    deep_links.claim_single_instance(platform::shell::WhenAnotherCopyRuns::KeepThem);

    const auto run = CoreRun::start(context, commands, start_up, std::move(overrides));
    if (!run) {
        return runtime_failure_status;
    }
    platform::shell::headless::HeadlessShell shell(input, output, end_of_input_grace);
    shell.answer_save_dialogs_with(std::move(dialogs.save_location));
    return run_core(shell, *run, deep_links, SetupMoment::BeforeLoop);
}

}  // namespace zuvo::app::assembly
