#pragma once

#include <string_view>

namespace zuvo::url {

// Why a text is no URL, for a caller that tells the person the kind of fault.
enum class UrlFailure {
    EmptyHost,
    InvalidInternationalDomainName,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    TooLong,
};

// "empty host", "invalid port number", "relative URL without a base", ...
std::string_view url_failure_text(UrlFailure failure);

}  // namespace zuvo::url
