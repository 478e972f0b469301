#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/startup/instance.hpp"
#include "app/startup/sign_out_choices.hpp"
#include "app/startup/storage_locations.hpp"
#include "app/startup/wait_window.hpp"
#include "platform/lock_file.hpp"

namespace zuvo::app::startup {

inline constexpr std::string_view sign_out_retry_text =
    "Sign out of Zuvo didn't finish. Open Zuvo again to retry.";
inline constexpr std::string_view signing_out_elsewhere_text =
    "Zuvo is signing out in another window. Open Zuvo again in a moment.";
inline constexpr std::string_view sign_in_still_open_text =
    "Another Zuvo window using this sign-in is still open. Quit it, then open Zuvo again to finish signing "
    "out.";
inline constexpr std::string_view window_still_open_text =
    "Another Zuvo window is still open. Quit every Zuvo window, then open Zuvo again to finish erasing.";

// Finishes a staged sign-out while the guard holds the locks it needs: the choices, the
// locations, the marker and the finished sign-outs file. Gives the text that ends start-up.
using FinishSignOut = std::function<std::expected<void, std::string>(
    const Choices&, const StorageLocations&, const std::filesystem::path&, const std::filesystem::path&)>;

struct StartUpGuardOptions {
    WaitPolicy wait;
    FinishSignOut finish_sign_out;
};

// The default options: the real waits and the real sign-out procedure.
StartUpGuardOptions default_start_up_guard_options();

// Takes the instance lock and the sign-in lock shared for the life of the process, finishing or
// refusing a staged sign-out first. The error is the text that ends start-up; the diagnostic
// line, if any, has already gone to standard error.
std::expected<std::shared_ptr<Instance>, std::string> start_up_guard(
    const StorageLocations& locations, const StartUpGuardOptions& options = default_start_up_guard_options());

// Tries the lock every poll interval until it is obtained (true) or the wait's limit has passed.
bool lock_file_shared_within(platform::LockFile& file, const WaitPolicy& wait = {});
bool lock_file_exclusive_within(platform::LockFile& file, const WaitPolicy& wait = {});

}  // namespace zuvo::app::startup
