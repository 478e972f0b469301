/*
 * Reads the time format from a locale object of its own, leaving the process's locale unchanged.
 */
#include "platform/desktop/time_format.hpp"

#include <langinfo.h>
#include <locale.h>

namespace zuvo::platform::desktop {

std::optional<std::string> time_format() {
    const locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    const char* format = ::nl_langinfo_l(T_FMT, locale);
    std::optional<std::string> text;
    if (format != nullptr && *format != '\0') {
        // Copied here because the format belongs to the locale, which is freed next.
        text = format;
    }
    ::freelocale(locale);
    return text;
}

}  // namespace zuvo::platform::desktop
