/*
 * Writes the pages' diagnostic events to a size-capped log. The command checks the event, finds
 * the log folder and calls the writer, which takes the process-wide lock, creates the folder,
 * builds the stamped line and hands it to the trimming append. Failures of the file system come
 * back as text, while an exception during a write closes the log for the rest of the process.
 */
#include "app/huddle_window/huddle_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "app/context/log_folder.hpp"
#include "core/expected_macros.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::huddle_window {
namespace {

constexpr std::size_t longest_event = 160;

// Every write of the process goes through here, so lines never interleave and a trim never
// races an append. A writer that fails while holding it leaves it unusable.
struct DiagnosticsLock {
    std::mutex mutex;
    // Read and set only with the mutex held, and never reset.
    bool poisoned = false;
};

// A local static is constructed on first use, once, even when several threads arrive together.
DiagnosticsLock& diagnostics_lock() {
    static DiagnosticsLock lock;
    return lock;
}

std::unexpected<std::string> file_failure(const std::error_code& error) {
    return std::unexpected(error.message());
}

// Plain ranges keep the test independent of the locale. Line breaks are not among them, so an
// event cannot spread over two lines of the log.
bool is_event_character(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == ' ' || character == '-' ||
           character == '.' || character == '=' || character == '_';
}

}  // namespace

bool is_huddle_diagnostic_event(std::string_view event) {
    // The check for empty is needed because `all_of` is true for an empty range.
    return !event.empty() && event.size() <= longest_event && std::ranges::all_of(event, is_event_character);
}

std::string diagnostic_time_stamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since_epoch = std::max(duration_cast<milliseconds>(time.time_since_epoch()), milliseconds(0));
    // Splits the time into whole days and the rest of the day: 86,461,005 ms is day 1 plus 61,005
    // ms, which prints as 1970-01-02T00:01:01.005Z.
    const sys_days day = floor<days>(sys_time<milliseconds>(since_epoch));
    const year_month_day date(day);
    const hh_mm_ss clock(since_epoch - day.time_since_epoch());
    std::array<char, 32> stamp{};
    const int length = std::snprintf(
        stamp.data(), stamp.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    // `snprintf` reports an error as a negative length, which becomes an empty stamp here.
    return std::string(stamp.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::expected<void, std::string> trim_diagnostics_log(const std::filesystem::path& file,
                                                      std::string_view line, std::size_t cap) {
    std::error_code examined;
    const std::uintmax_t found = std::filesystem::file_size(file, examined);
    // A file that cannot be examined (not there yet, say) counts as empty.
    const std::uintmax_t size = examined ? 0 : found;
    // With a cap of 100, a file of 95 bytes and a line of 10, the search for a line break starts
    // at byte 45. If it finds one at 52, the 42 bytes from 53 on are kept and the file ends up
    // with 52.
    if (size + line.size() > cap) {
        // The read limit lies `cap` above the size just examined, which leaves room for a file
        // that has grown since.
        auto whole = platform::read_small_file_if_present(file, static_cast<std::size_t>(size) + cap);
        if (!whole) {
            return file_failure(whole.error());
        }
        const std::string content = whole->value_or(std::string());
        const std::size_t half = cap / 2;
        const std::size_t from = content.size() > half ? content.size() - half : 0;
        const std::size_t line_end = content.find('\n', from);
        // Cutting after a line break keeps the log from starting in the middle of a line. Without
        // a break in the newer half, nothing is kept.
        const std::string_view kept = line_end == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(content).substr(line_end + 1);
        if (auto written = platform::write_file_atomically(file, kept); !written) {
            return file_failure(written.error());
        }
    }
    if (auto appended = platform::append_to_private_file(file, line); !appended) {
        return file_failure(appended.error());
    }
    return {};
}

std::expected<void, std::string> write_huddle_diagnostic(const std::filesystem::path& folder,
                                                         std::string_view window, std::string_view event,
                                                         std::chrono::system_clock::time_point now) {
    // Checked before the lock, so a refused event neither waits for other writers nor touches the
    // disk.
    if (!is_huddle_diagnostic_event(event)) {
        return std::unexpected(std::string(invalid_huddle_diagnostic_text));
    }
    DiagnosticsLock& lock = diagnostics_lock();
    const std::lock_guard held(lock.mutex);
    if (lock.poisoned) {
        return std::unexpected(std::string(huddle_diagnostics_unavailable_text));
    }
    // Only an exception poisons the lock. A returned failure, such as a folder that cannot be
    // created, leaves the next write free to try again.
    try {
        if (auto created = platform::create_private_folders(folder); !created) {
            return file_failure(created.error());
        }
        std::string line = diagnostic_time_stamp(now);
        line += ' ';
        line += window;
        line += ' ';
        line += event;
        line += '\n';
        return trim_diagnostics_log(folder / std::string(huddle_diagnostics_file_name), line,
                                    huddle_diagnostics_cap);
    } catch (...) {
        // The guard was taken outside the `try`, so the mutex is still held while the flag is set.
        lock.poisoned = true;
        throw;
    }
}

boost::asio::awaitable<dispatch::CommandResult> huddle_diagnostic(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const dispatch::CallingWindow window, invocation.calling_window());
    ZUVO_CO_ASSIGN_OR_RETURN(const std::string event, invocation.argument<std::string>("event"));
    // The writer checks this too; doing it here refuses a bad event before the log folder is
    // looked up.
    if (!is_huddle_diagnostic_event(event)) {
        co_return std::unexpected(std::string(invalid_huddle_diagnostic_text));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(const std::filesystem::path folder, context::app_log_folder());
    // The window's label comes from the invocation and not from an argument the page supplies.
    ZUVO_CO_RETURN_IF_ERROR(
        write_huddle_diagnostic(folder, window.label, event, std::chrono::system_clock::now()));
    co_return nullptr;
}

}  // namespace zuvo::app::huddle_window
