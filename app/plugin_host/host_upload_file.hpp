#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/plugin_host/host_upload_form.hpp"
#include "core/url/url.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/records/host_grants.hpp"

// The one kind of file a plugin may upload: a `.tar.gz` archive in the home folder, a regular
// file named by its exact canonical path, at most 100 MiB.
namespace zuvo::app::plugin_host {

inline constexpr std::uint64_t upload_file_size_limit = 104857600;
inline constexpr std::string_view upload_file_kind_text =
    "An upload is a .tar.gz file in your home directory";
inline constexpr std::string_view upload_file_missing_text = "The upload file does not exist";
inline constexpr std::string_view upload_file_too_large_text = "The upload file is too large";
inline constexpr std::string_view upload_file_unreadable_text = "Could not read the upload file";

// The file that passed the rules, and what its check saw, so that the file read is the file
// checked.
struct CheckedUploadFile {
    std::filesystem::path canonical;
    platform::FileFacts facts;
};

// The grant, the origin, then the path rules in their order; blocking.
std::expected<CheckedUploadFile, std::string> check_upload_file(
    const plugin_manager::records::HostGrants& grants, const url::Url& url, std::string_view path,
    const std::optional<std::string>& home);

// Opens the checked file once, without following a link at its end, requires it to be the same
// file of the same size as the check saw, and reads it straight into the form around it.
// Blocking.
std::expected<UploadForm, std::string> read_upload_form(const CheckedUploadFile& checked,
                                                        const std::map<std::string, std::string>& fields,
                                                        const records::UploadFile& file);

}  // namespace zuvo::app::plugin_host
