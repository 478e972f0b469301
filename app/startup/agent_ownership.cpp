#include "app/startup/agent_ownership.hpp"

#include <iostream>
#include <system_error>

#include "app/startup/start_up_guard.hpp"
#include "platform/lock_file.hpp"
#include "platform/os_error.hpp"

namespace zuvo::app::startup {

namespace {

std::unexpected<std::string> ownership_failure(const std::string& cause) {
    std::cerr << "zuvo: agent ownership: " << cause << "\n";
    return std::unexpected(std::string(sign_out_retry_text));
}

}  // namespace

std::expected<void, std::string> check_agents_stopped(const std::filesystem::path& ownership_folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(ownership_folder, error);
    if (error == std::errc::no_such_file_or_directory) {
        return {};
    }
    if (error) {
        return ownership_failure(platform::os_error_text(error));
    }
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) {
            break;
        }
        // A name that begins with its only dot has no extension, as path::extension() has it.
        if (entries->path().extension() != ".lock") {
            continue;
        }
        auto lock = platform::try_lock_file(entries->path(), platform::LockMode::Exclusive);
        if (!lock && lock.error().kind == platform::LockErrorKind::Held) {
            return std::unexpected(std::string(agent_still_stopping_text));
        }
        if (!lock) {
            return ownership_failure(platform::os_error_text(lock.error().error));
        }
    }
    if (error) {
        return ownership_failure(platform::os_error_text(error));
    }
    return {};
}

bool wait_for_agents_stopped(const std::filesystem::path& ownership_folder, const WaitPolicy& wait) {
    return retry_within(wait, [&] {
        // Each failed try has already said why on standard error where that matters; only the
        // outcome counts here.
        return check_agents_stopped(ownership_folder).has_value();
    });
}

}  // namespace zuvo::app::startup
