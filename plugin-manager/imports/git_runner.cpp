/*
 * Runs one git command under limits and hands back its standard output or an error text.
 * run_import_git starts the command with a fixed environment and fixed arguments and sends both
 * output streams to anonymous files. A watch then polls the deadline, the size of those files and
 * the import's folder until the command exits. Only after that is an output file read back. The
 * deadline in the context is a single point in time, so the commands of an import use up the same
 * allowance one after another.
 */
#include "plugin-manager/imports/git_runner.hpp"

#include <algorithm>
#include <thread>

#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/folder_listing.hpp"
#include "platform/no_follow.hpp"
#include "platform/process_job.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/utf8_error_text.hpp"

namespace zuvo::plugin_manager {
namespace {

// Serves as an empty configuration file for git and ssh, and as a hooks path under which no hook
// can be found.
constexpr char null_device[] = "/dev/null";
// The longest single wait between two looks at the limits, so a command can overshoot a limit for
// about this long before it is stopped.
constexpr std::chrono::milliseconds watch_interval{50};
constexpr std::size_t blob_size_output_limit = 1'024;

// Skips the system and user configuration of git and ssh and turns off their prompts, so a command
// that would ask for a password or a host key fails instead of waiting for the deadline.
platform::Environment git_environment(const GitRunContext& context) {
    platform::Environment environment = {
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_GLOBAL", null_device},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_SSH_COMMAND",
         std::string("ssh -F ") + null_device + " -oBatchMode=yes -oStrictHostKeyChecking=yes"},
    };
    // Git and ssh still need these to be found and to reach the user's keys. A variable that is
    // not set is left out, not passed on as empty.
    for (const char* name : {"PATH", "HOME", "USERPROFILE", "SYSTEMROOT", "SSH_AUTH_SOCK"}) {
        if (auto value = platform::environment_variable(name)) {
            environment.emplace(name, std::move(*value));
        }
    }
    if (context.authorization) {
        // Scoped to the one URL, so redirects and other hosts never see the header.
        environment["GIT_CONFIG_KEY_0"] = "http." + context.authorization->url + ".extraHeader";
        // Passing the header through the environment keeps the token out of the argument list,
        // which process listings can show.
        environment["GIT_CONFIG_VALUE_0"] =
            "Authorization: Nostr " + std::string(context.authorization->token.view());
        environment["GIT_CONFIG_KEY_1"] = "http.followRedirects";
        environment["GIT_CONFIG_VALUE_1"] = "false";
        // Git reads only as many numbered pairs as this count says, starting at 0. Another pair
        // has no effect until the count is raised with it.
        environment["GIT_CONFIG_COUNT"] = "2";
    }
    return environment;
}

std::vector<std::string> git_arguments(const GitRunContext& context,
                                       const std::vector<std::string>& arguments) {
    // The general protocol rule refuses everything, and the more specific rules after it open
    // HTTPS and SSH again. A transport without its own rule therefore stays refused.
    std::vector<std::string> all = {"-c", "protocol.allow=never",
                                    "-c", "protocol.https.allow=always",
                                    "-c", "protocol.ssh.allow=always",
                                    "-c", "core.fsmonitor=false",
                                    "-c", std::string("core.hooksPath=") + null_device,
                                    "-c", "credential.helper="};
    if (context.options.certificate_authority_file) {
        all.insert(all.end(),
                   {"-c", "http.sslCAInfo=" + context.options.certificate_authority_file->string()});
    }
    if (context.options.allow_file_protocol) {
        all.insert(all.end(), {"-c", "protocol.file.allow=always"});
    }
    // Git accepts -c options only before the subcommand, so the caller's arguments have to come
    // last.
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

// Asks the open descriptor, since an anonymous file has no path to look up.
std::expected<std::uintmax_t, std::string> file_size(const platform::FileDescriptor& file) {
    auto facts = platform::file_facts(file);
    if (!facts) {
        return std::unexpected(io_error_text(facts.error()));
    }
    return facts->size;
}

// One pass over the import's folder: how many entries it holds and how large its files are.
std::expected<void, std::string> check_import_folder(const std::filesystem::path& folder) {
    // An explicit stack replaces recursion, so deeply nested folders cannot exhaust the call
    // stack. The starting folder itself is not counted as an entry.
    std::vector<std::filesystem::path> stack{folder};
    std::size_t entries = 0;
    std::uintmax_t bytes = 0;
    while (!stack.empty()) {
        const auto current = std::move(stack.back());
        stack.pop_back();
        auto opened = platform::open_no_follow(current, platform::OpenPurpose::ReadFolder);
        if (!opened) {
            // A failing clone removes the folders it made while the watch walks them.
            if (current != folder && opened.error() == std::errc::no_such_file_or_directory) {
                continue;
            }
            return std::unexpected(io_error_text(opened.error()));
        }
        // The subtraction cannot wrap around, because the loop below returns as soon as the count
        // passes the limit.
        auto listing = platform::list_open_folder(*opened, git_folder_entry_limit - entries);
        if (!listing) {
            return std::unexpected(io_error_text(listing.error()));
        }
        for (const auto& entry : *listing) {
            // Folders and files both count. Entry 20,000 is still accepted and entry 20,001 ends
            // the import.
            if (++entries > git_folder_entry_limit) {
                return std::unexpected(std::string(git_entry_limit_text));
            }
            if (entry.kind == platform::PathKind::Folder) {
                stack.push_back(current / entry.name);
                continue;
            }
            auto facts = platform::entry_facts_at(*opened, entry.name);
            if (!facts) {
                // git renames and removes its temporary files all the time.
                if (facts.error() == std::errc::no_such_file_or_directory) {
                    continue;
                }
                return std::unexpected(io_error_text(facts.error()));
            }
            // Only entries that are not folders add to the total, and a total of exactly the limit
            // still passes.
            bytes += facts->size;
            if (bytes > git_folder_byte_limit) {
                return std::unexpected(std::string(git_byte_limit_text));
            }
        }
    }
    return {};
}

// Git may print file names or server messages that are not valid UTF-8, so bad bytes are replaced
// before the text is trimmed and shown.
std::string failure_message(std::string bytes) {
    const auto text = text::replace_invalid_utf8(bytes);
    return std::string(git_failed_prefix) + std::string(text::trim_unicode_white_space(text));
}

// Watches the running command until it has ended, failed a limit or passed the deadline.
std::expected<platform::ExitStatus, std::string> watch_git(const GitRunContext& context,
                                                           const platform::ProcessJob& job,
                                                           const platform::FileDescriptor& output,
                                                           const platform::FileDescriptor& error,
                                                           std::size_t limit) {
    while (true) {
        // The deadline is looked at first, so a command started after an earlier one has used up
        // the time is stopped on its first pass.
        const auto now = context.clock->now();
        if (now >= context.deadline) {
            return std::unexpected(std::string(git_time_text));
        }
        ZUVO_ASSIGN_OR_RETURN(const auto output_size, file_size(output));
        ZUVO_ASSIGN_OR_RETURN(const auto error_size, file_size(error));
        if (output_size > limit || error_size > git_error_output_limit) {
            return std::unexpected(std::string(git_output_limit_text));
        }
        ZUVO_RETURN_IF_ERROR(check_import_folder(context.folder));
        // Waiting on the process rather than sleeping lets a short command end the watch at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(context.deadline - now);
        // With 30 ms left the wait is 30 ms, with 10 s left it is 50 ms. Rounding up turns a
        // remainder of 0.4 ms into 1 ms, so the loop never spins on a zero wait.
        auto status =
            job.wait_for_exit_within(std::clamp(left, std::chrono::milliseconds(1), watch_interval));
        if (!status) {
            return std::unexpected(io_error_text(status.error()));
        }
        // An empty answer means the command is still running. A failing exit status is also
        // returned as a value here, and run_watched decides what it means.
        if (*status) {
            return **status;
        }
    }
}

std::expected<std::string, std::string> run_watched(const GitRunContext& context, platform::ProcessJob& job,
                                                    platform::FileDescriptor output,
                                                    platform::FileDescriptor error, std::size_t limit) {
    // An error from the watch returns before either file is read, while the command may still be
    // running. The caller ends the group in that case.
    ZUVO_ASSIGN_OR_RETURN(const auto status, watch_git(context, job, output, error, limit));
    if (status.succeeded()) {
        error.reset();
        // The command may have written more after the last look of the watch, so the read applies
        // the limit once more.
        return read_git_output_file(std::move(output), limit);
    }
    output.reset();
    ZUVO_ASSIGN_OR_RETURN(auto message, read_git_output_file(std::move(error), git_failure_message_limit));
    return std::unexpected(failure_message(std::move(message)));
}

// Nothing of the group may outlive a failed command: kill it and wait, up to two seconds of real
// time, until the killed processes are gone.
void end_group(const platform::ProcessJob& job) {
    job.kill_group();
    // Looks 200 times at 10 ms intervals, then gives up without reporting it, so the caller's
    // original error is the one returned.
    for (int look = 0; look < 200 && job.group_has_running_members(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::expected<std::string, std::string> run_import_git(const GitRunContext& context,
                                                       const std::vector<std::string>& arguments,
                                                       std::size_t limit) {
    // Files are used instead of pipes because a command never blocks on a full one, and their size
    // can be checked while it runs.
    auto output = platform::create_anonymous_file(std::filesystem::temp_directory_path());
    if (!output) {
        return std::unexpected(io_error_text(output.error()));
    }
    auto error = platform::create_anonymous_file(std::filesystem::temp_directory_path());
    if (!error) {
        return std::unexpected(io_error_text(error.error()));
    }
    platform::ProcessCommand command;
    command.program = "git";
    command.arguments = git_arguments(context, arguments);
    // Relative arguments such as "-C repository" resolve against this folder.
    command.working_folder = context.folder;
    command.environment = git_environment(context);
    command.input = platform::StandardStream::NullDevice;
    command.output = platform::StandardStream::File;
    command.error = platform::StandardStream::File;
    // The command only borrows these handles. Both descriptors must stay open until the start
    // below and are moved away only after it.
    command.output_file = output->get();
    command.error_file = error->get();
    auto job = platform::ProcessJob::start(command);
    // The environment holds a copy of the authorization token. It is wiped before the start is
    // checked, so a failed start clears it too.
    for (auto& [name, value] : command.environment) {
        wipe_string(value);
    }
    if (!job) {
        return std::unexpected("Could not start Git: " + io_error_text(job.error()) +
                               ". Install Git to load repositories.");
    }
    auto result = run_watched(context, *job, std::move(*output), std::move(*error), limit);
    // Covers every kind of failure: a limit, the deadline, a failing exit status or an unreadable
    // output file.
    if (!result) {
        end_group(*job);
    }
    return result;
}

std::expected<std::string, std::string> read_import_blob(const GitRunContext& context,
                                                         std::string_view object, std::size_t limit) {
    // Takes two git commands: the first prints the size, the second the content. For a blob of
    // 5120 bytes the first prints "5120" and a line break, which has to be trimmed because the
    // parser accepts no white space.
    ZUVO_ASSIGN_OR_RETURN(auto size_output,
                          run_import_git(context, {"-C", "repository", "cat-file", "-s", std::string(object)},
                                         blob_size_output_limit));
    ZUVO_ASSIGN_OR_RETURN(const auto size_text, utf8_text(std::move(size_output)));
    ZUVO_ASSIGN_OR_RETURN(const auto size, parse_unsigned_decimal(text::trim_unicode_white_space(size_text)));
    if (size > limit) {
        return std::unexpected(std::string(file_size_limit_text));
    }
    return run_import_git(context, {"-C", "repository", "cat-file", "blob", std::string(object)}, limit);
}

std::expected<std::string, std::string> read_git_output_file(platform::FileDescriptor file,
                                                             std::size_t limit) {
    // Writing has moved the file position to the end, so without this step the read would find
    // nothing.
    if (auto moved = platform::seek_to_start(file); !moved) {
        return std::unexpected(io_error_text(moved.error()));
    }
    auto bytes = platform::read_to_end(file, limit);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) {
            return std::unexpected(std::string(git_output_limit_text));
        }
        return std::unexpected(io_error_text(bytes.error()));
    }
    return std::move(*bytes);
}

std::expected<std::uint64_t, std::string> parse_unsigned_decimal(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(std::string("cannot parse integer from empty string"));
    }
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    // Reached only for a lone "+". "+7" gives 7, while "-1" and "++1" fail in the loop below.
    if (digits.empty() && text.size() == 1) {
        return std::unexpected(std::string("invalid digit found in string"));
    }
    std::uint64_t value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') {
            return std::unexpected(std::string("invalid digit found in string"));
        }
        const auto next = static_cast<std::uint64_t>(digit - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161, a next digit of 5
        // gives exactly the largest 64-bit number and passes, while 6 lowers the bound to
        // 1844674407370955160 and fails.
        if (value > (UINT64_MAX - next) / 10) {
            return std::unexpected(std::string("number too large to fit in target type"));
        }
        value = value * 10 + next;
    }
    return value;
}

}  // namespace zuvo::plugin_manager
