#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/startup/instance.hpp"
#include "app/startup/sign_out_choices.hpp"
#include "app/startup/storage_locations.hpp"
#include "app/startup/wait_window.hpp"
#include "app/startup/wipe_folder_check.hpp"

namespace zuvo::app::startup {

inline constexpr std::string_view no_local_storage_text =
    "Couldn't find this app's local storage; nothing was removed";
inline constexpr std::string_view already_signing_out_text = "Zuvo is already signing out.";
inline constexpr std::string_view sign_in_in_use_text =
    "Quit every other Zuvo window using this sign-in, then sign out again. Nothing was removed.";
inline constexpr std::string_view windows_open_text =
    "Quit every other Zuvo window, then sign out and erase again. Nothing was removed.";
inline constexpr std::string_view erase_through_link_text =
    "Erasing is unavailable because a Zuvo storage folder is a link or couldn't be checked; nothing was "
    "removed";
inline constexpr std::string_view marker_not_written_text =
    "Couldn't prepare sign out; nothing was removed. Try again.";

enum class AfterRefusal { Answer, Quit };

// Why a sign-out was not staged. With `Quit` this process could not put its locks back safely
// and must end instead of answering.
struct SignOutRefusal {
    std::string text;
    AfterRefusal after = AfterRefusal::Answer;

    friend bool operator==(const SignOutRefusal&, const SignOutRefusal&) = default;
};

// What this run of the application forbids, from its environment: the development broker,
// ZUVOCTL_HOME for an erase, and agent removal without an erase.
std::optional<std::string> sign_out_refusal(WipeChoice wipe, AgentRemoval remove_agents);

// Claims the signing-out flag and trades the shared locks for exclusive ones: the sign-in lock
// file, and for an erase the instance lock file too. Every lock is tried once; when one is held
// elsewhere the shared locks are put back and the refusal says whom to quit.
std::expected<void, SignOutRefusal> sign_out_busy_refusal(Instance& instance, WipeChoice wipe,
                                                          const WaitPolicy& wait = {});

// Gives up a sign-out that holds its exclusive locks: the shared locks are put back, then the
// refusal is `text`, or the quit notice when that could not be done safely.
SignOutRefusal abort_sign_out(Instance& instance, WipeChoice wipe, std::string_view text,
                              const WaitPolicy& wait = {});

// The choices as the marker's record, through a flushed temporary file renamed over the marker,
// so that the marker is never seen empty or half written.
std::expected<void, std::error_code> write_sign_out_marker(const std::filesystem::path& marker,
                                                           const Choices& choices);

// Everything the command does before it hands over to the next start: the locks, the link
// check and the marker. On success the exclusive locks stay held for the rest of the process.
std::expected<void, SignOutRefusal> stage_sign_out(Instance* instance,
                                                   const std::optional<StorageLocations>& locations,
                                                   const Choices& choices, const WaitPolicy& wait = {});

}  // namespace zuvo::app::startup
