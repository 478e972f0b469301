#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::url {

// Domain to ASCII as the URL standard has it: an ASCII domain without an "xn--" label is only
// lowercased; any other goes through UTS 46 (ICU; non-transitional, joiners and bidi checked,
// STD3 rules, hyphens and DNS lengths not), and an ASCII one that fails it is lowercased as it
// is. The input must be valid UTF-8. Nothing when the domain is refused, empty after mapping or
// holds a code point that no domain may hold.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace zuvo::url
