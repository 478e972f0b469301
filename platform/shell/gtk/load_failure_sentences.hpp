#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _GError GError;

namespace zuvo::platform::shell::gtk {

inline constexpr std::string_view untrusted_certificate_text =
    "This website's security certificate can't be trusted, so Zuvo won't show it.";

// Why a website did not load, written for the person who typed its address; nothing for a load
// that was only stopped or replaced by another.
std::optional<std::string> load_failure_sentence(std::string_view address, const GError* error);

}  // namespace zuvo::platform::shell::gtk
