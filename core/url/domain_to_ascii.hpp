#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::url {

// UTS 46 processing as the URL standard asks for it (non-transitional, joiners and bidi checked,
// hyphens and DNS lengths not). The input must be valid UTF-8. Nothing when the domain is refused,
// empty after mapping or holds a code point that no domain may hold.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace zuvo::url
