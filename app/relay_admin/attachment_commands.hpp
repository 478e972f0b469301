#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::relay_admin {

inline constexpr std::string_view attachment_not_saved_text = "Could not save the attachment: ";
inline constexpr std::string_view location_not_a_file_path_text = "The chosen location is not a file path";

// `relay_admin_attachment` (`context`, `attachment`), with `IdentityHost` as `host`: an image
// attachment's checked bytes, answered as binary data. Its failure is {"failure": …}; an
// argument that does not read rejects with its text. Its catalog row answers failures as written.
boost::asio::awaitable<dispatch::CommandResult> relay_admin_attachment(
    dispatch::CommandInvocation invocation);

// `relay_admin_save_attachment` (`context`, `attachment`), with `host` and the window shell as
// `app`: fetches and checks the attachment, asks where to save it and saves it. Always answers a
// save outcome unless an argument does not read.
boost::asio::awaitable<dispatch::CommandResult> relay_admin_save_attachment(
    dispatch::CommandInvocation invocation);

struct SaveDismissed {};
// The dialog's answer: dismissed, why the chosen location is unusable, or the file to write.
using SaveTarget = std::variant<SaveDismissed, std::string, std::filesystem::path>;

// Writes `bytes` under a new name beside the target, marks it as downloaded from `origin_url`
// (as far as the file system allows), flushes it and moves it over the target in one step, so
// that a file that stood there survives every failure. {"state":"saved"}, {"state":"cancelled"}
// or {"failure": …, "state":"failed"}.
nlohmann::json save_attachment_file(const SaveTarget& target, std::string_view bytes,
                                    std::string_view origin_url);

}  // namespace zuvo::app::relay_admin
