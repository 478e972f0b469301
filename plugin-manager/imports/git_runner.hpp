#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"
#include "platform/file_descriptor.hpp"

namespace zuvo::platform {
class Clock;
}

// The locked-down git that imports read repositories with: a cleared environment, fixed
// configuration, no hooks, templates, credential helpers or protocols but HTTPS and SSH, output
// in anonymous files, one deadline for every command of an import, and the whole process group
// killed when a command fails or overruns.
namespace zuvo::plugin_manager {

inline constexpr std::string_view git_time_text = "Repository import exceeded 60 seconds";
inline constexpr std::string_view git_output_limit_text = "Git output exceeds the import size limit";
inline constexpr std::string_view git_entry_limit_text = "Repository exceeds the import entry limit";
inline constexpr std::string_view git_byte_limit_text = "Repository exceeds the 256 MiB import limit";
inline constexpr std::string_view file_size_limit_text = "File exceeds its size limit";
inline constexpr std::string_view git_failed_prefix = "Git could not read this repository: ";
inline constexpr std::chrono::seconds git_import_time_limit{60};
inline constexpr std::size_t git_error_output_limit = 8'388'608;
inline constexpr std::size_t git_failure_message_limit = 4'096;
inline constexpr std::size_t git_folder_entry_limit = 20'000;
inline constexpr std::uint64_t git_folder_byte_limit = 268'435'456;

// Settings that only tests turn on: the program never sets them and never reads them from the
// environment.
struct GitRunnerOptions {
    // Trusted in addition to the system's certificates (`-c http.sslCAInfo=`).
    std::optional<std::filesystem::path> certificate_authority_file;
    // Lets git read local bare repositories through file:// URLs.
    bool allow_file_protocol = false;
};

// Sent as an Authorization header to that one URL only, through git's configuration variables.
struct GitAuthorization {
    std::string url;
    SecretBytes token;
};

// What every git command of one import shares.
struct GitRunContext {
    std::optional<GitAuthorization> authorization;
    std::chrono::steady_clock::time_point deadline;
    std::filesystem::path folder;
    const platform::Clock* clock = nullptr;
    GitRunnerOptions options;
};

// Runs git with the caller's arguments after the fixed ones, in the context's folder, and answers
// its standard output, at most `limit` bytes.
std::expected<std::string, std::string> run_import_git(const GitRunContext& context,
                                                       const std::vector<std::string>& arguments,
                                                       std::size_t limit);

// One blob of the clone in the context's `repository` folder, refused before it is read when it
// is larger than `limit`.
std::expected<std::string, std::string> read_import_blob(const GitRunContext& context,
                                                         std::string_view object, std::size_t limit);

// The file from its start, at most `limit` bytes; the file is closed on return.
std::expected<std::string, std::string> read_git_output_file(platform::FileDescriptor file,
                                                             std::size_t limit);

// An unsigned 64-bit decimal number, an optional "+" before it, or the parser's text.
std::expected<std::uint64_t, std::string> parse_unsigned_decimal(std::string_view text);

}  // namespace zuvo::plugin_manager
