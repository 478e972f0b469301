/*
 * Derives the hour cycle by scanning the platform's time format for its first hour conversion, and
 * turns idle milliseconds into whole seconds.
 */
#include "app/small_commands/system_time.hpp"

#include "platform/desktop/idle_time.hpp"
#include "platform/desktop/time_format.hpp"

namespace zuvo::app::small_commands {

std::optional<std::string_view> hour_cycle_of_time_format(std::string_view format) {
    for (std::size_t index = 0; index < format.size(); ++index) {
        if (format[index] != '%') {
            continue;
        }
        // Flags, a width and the E and O modifiers may stand between "%" and the conversion.
        std::size_t conversion = index + 1;
        // In "%-I %p" the "-" is skipped and "I" decides. The bound is tested first, so a format
        // that ends after "%" never reads past its end.
        while (conversion < format.size() &&
               std::string_view("_-0^#EO123456789").find(format[conversion]) != std::string_view::npos) {
            ++conversion;
        }
        if (conversion >= format.size()) {
            return std::nullopt;
        }
        switch (format[conversion]) {
            case 'H':
            case 'k':
            case 'R':
            case 'T':
                return "h23";
            case 'I':
            case 'l':
            case 'r':
                return "h12";
            default:
                break;
        }
        // Scanning resumes after the conversion character. In "%%H" the second "%" is therefore
        // used up as a conversion, and "H" counts as plain text.
        index = conversion;
    }
    return std::nullopt;
}

std::optional<std::string_view> read_hour_cycle() {
    const auto format = platform::desktop::time_format();
    if (!format) {
        return std::nullopt;
    }
    return hour_cycle_of_time_format(*format);
}

unsigned long long os_idle_seconds() {
    // The division drops the remainder, so 1999 milliseconds give 1.
    return platform::desktop::milliseconds_since_last_input() / 1000;
}

}  // namespace zuvo::app::small_commands
