/*
 * Starts login shells in pseudo-terminals and enters them in the registry that the caller passes
 * in. An owner has to be created first; terminals are then spawned under it and opened by owner
 * and terminal id together. The live backend keeps no state of its own. A second backend stands in
 * front of it, picks the live or the refusing one on the first call and forwards every operation
 * to that choice.
 */
#include <array>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/terminal/live_terminal.hpp"
#include "app/terminal/terminal_backend.hpp"
#include "app/terminal/terminal_texts.hpp"
#include "core/expected_macros.hpp"
#include "platform/account_database.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::app::terminal {

namespace {

// Zuvo's own settings and any key material a tool might read from the environment stay out of
// the shell.
constexpr std::array withheld_prefixes = {std::string_view("ZUVO_"), std::string_view("ZUVOCTL_"),
                                          std::string_view("NOSTR_")};

// Serves owners and terminals alike; a failure carries the system's error text behind the common
// opening words.
std::expected<std::string, std::string> new_terminal_uuid() {
    auto id = platform::random_uuid_version4();
    if (!id) {
        return std::unexpected(std::string(could_not_open_text) + platform::os_error_text(id.error()));
    }
    return std::move(*id);
}

platform::Environment shell_environment(const records::TerminalContext& context) {
    platform::Environment environment = platform::current_environment();
    // This has to run before the assignments below: the channel, thread, npub and relay variables
    // carry a withheld prefix themselves and would be erased again.
    std::erase_if(environment, [](const auto& variable) {
        for (const std::string_view prefix : withheld_prefixes) {
            if (variable.first.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    });
    environment["TERM"] = "xterm-256color";
    environment["COLORTERM"] = "truecolor";
    environment["ZUVO_CHANNEL_ID"] = context.channel_id;
    // Without a thread the variable stays unset, since an inherited one has already been erased by
    // its prefix.
    if (context.thread_id) {
        environment["ZUVO_THREAD_ID"] = *context.thread_id;
    }
    environment["ZUVO_NPUB"] = context.npub;
    environment["ZUVO_RELAY_URL"] = context.relay_url;
    return environment;
}

platform::ProcessCommand login_shell_command(const records::TerminalContext& context) {
    platform::ProcessCommand command;
    command.environment = shell_environment(context);
    // The shell is looked up in the filtered environment, with the account's own shell entry
    // passed alongside, so the environment must be in place by now.
    command.program = platform::login_shell(command.environment, platform::account_database_entry().shell);
    // A leading dash in argument zero is the Unix sign for a login shell: /bin/zsh is started as
    // "-zsh".
    command.argument_zero = "-" + command.program.filename().string();
    // With no known home folder the command keeps its default working folder, and the shell is
    // still started.
    if (auto home = platform::known_folder(platform::KnownFolder::Home)) {
        command.working_folder = *home;
    }
    return command;
}

class LiveTerminalBackend final : public TerminalBackend {
public:
    std::expected<std::string, std::string> create_owner(TerminalRegistry& registry) override {
        ZUVO_ASSIGN_OR_RETURN(auto owner, new_terminal_uuid());
        // The id is handed out only after the registry has accepted it, so a caller never holds an
        // unregistered owner.
        ZUVO_RETURN_IF_ERROR(registry.add_owner(owner));
        return owner;
    }

    std::expected<std::string, std::string> spawn(TerminalRegistry& registry,
                                                  boost::asio::any_io_executor executor,
                                                  const std::string& owner,
                                                  const records::TerminalContext& context,
                                                  platform::TerminalSize size) override {
        // The registry is asked before anything is started, so a refused owner costs no process.
        ZUVO_RETURN_IF_ERROR(registry.admit_terminal(owner));
        ZUVO_ASSIGN_OR_RETURN(auto id, new_terminal_uuid());
        auto session = platform::TerminalSession::start(std::move(executor), login_shell_command(context),
                                                        size, platform::TerminalLimits{});
        if (!session) {
            return std::unexpected(std::string(could_not_open_text) +
                                   platform::os_error_text(session.error()));
        }
        auto handle = std::make_shared<LiveTerminal>(std::move(*session));
        // The registry can still refuse here, with the shell already running. It is then hung up,
        // because no caller would get an id to reach it by.
        if (auto added = registry.add_terminal(owner, id, handle); !added) {
            handle->stop();
            return std::unexpected(std::move(added.error()));
        }
        return id;
    }

    std::expected<TerminalRegistry::Handle, std::string> open(TerminalRegistry& registry,
                                                              const std::string& owner,
                                                              const std::string& id) override {
        return registry.find(owner, id);
    }
};

// Asks the system for a pseudo-terminal only when a terminal command first needs one, so that a
// run that never opens a terminal never opens a pseudo-terminal either.
class FirstUseTerminalBackend final : public TerminalBackend {
public:
    std::expected<std::string, std::string> create_owner(TerminalRegistry& registry) override {
        return chosen().create_owner(registry);
    }
    std::expected<std::string, std::string> spawn(TerminalRegistry& registry,
                                                  boost::asio::any_io_executor executor,
                                                  const std::string& owner,
                                                  const records::TerminalContext& context,
                                                  platform::TerminalSize size) override {
        return chosen().spawn(registry, std::move(executor), owner, context, size);
    }
    std::expected<TerminalRegistry::Handle, std::string> open(TerminalRegistry& registry,
                                                              const std::string& owner,
                                                              const std::string& id) override {
        return chosen().open(registry, owner, id);
    }

private:
    TerminalBackend& chosen() {
        // Commands reach this from pool threads, so several may be first at once: one makes the
        // choice while the others wait for it. The choice then holds for the life of this object.
        std::call_once(m_choice, [this] {
            m_backend = platform::pseudo_terminals_available() ? live_terminal_backend()
                                                               : refusing_terminal_backend();
        });
        return *m_backend;
    }

    std::once_flag m_choice;
    // Null until the choice is made, so the operations go through `chosen()` and never use it
    // directly.
    std::shared_ptr<TerminalBackend> m_backend;
};

}  // namespace

std::shared_ptr<TerminalBackend> live_terminal_backend() {
    return std::make_shared<LiveTerminalBackend>();
}

// Building this asks nothing of the system yet.
std::shared_ptr<TerminalBackend> terminal_backend_of_this_system() {
    return std::make_shared<FirstUseTerminalBackend>();
}

}  // namespace zuvo::app::terminal
