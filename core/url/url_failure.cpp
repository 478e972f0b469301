/*
 * Maps each parse failure to a fixed English phrase. The returned views point at string literals,
 * so they stay valid for the whole run of the program.
 */
#include "core/url/url_failure.hpp"

namespace zuvo::url {

std::string_view url_failure_text(UrlFailure failure) {
    switch (failure) {
        case UrlFailure::EmptyHost:
            return "empty host";
        case UrlFailure::InvalidInternationalDomainName:
            return "invalid international domain name";
        case UrlFailure::InvalidPort:
            return "invalid port number";
        case UrlFailure::InvalidIpv4Address:
            return "invalid IPv4 address";
        case UrlFailure::InvalidIpv6Address:
            return "invalid IPv6 address";
        case UrlFailure::InvalidDomainCharacter:
            return "invalid domain character";
        case UrlFailure::RelativeUrlWithoutBase:
            return "relative URL without a base";
        case UrlFailure::TooLong:
            return "URLs more than 4 GB are not supported";
    }
    // Only a value outside the enum gets here. Without a default case, compilers can warn when a
    // new enumerator has no text.
    return "empty host";
}

}  // namespace zuvo::url
