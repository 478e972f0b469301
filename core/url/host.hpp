#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url_failure.hpp"

namespace zuvo::url {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

// A parsed host, held in its serialised form (IPv6 in brackets, IPv4 dotted decimal).
struct Host {
    HostKind kind = HostKind::Empty;
    std::string text;

    friend bool operator==(const Host&, const Host&) = default;
};

enum class HostSyntax { Special, Opaque };

// The host parser of the URL standard; nothing on any failure.
std::optional<Host> parse_host(std::string_view input, HostSyntax syntax);
// The same, saying why a host is refused.
std::expected<Host, UrlFailure> parse_host_reporting(std::string_view input, HostSyntax syntax);

}  // namespace zuvo::url
