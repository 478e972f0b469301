#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace zuvo::url
