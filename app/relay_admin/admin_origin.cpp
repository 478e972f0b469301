#include "app/relay_admin/admin_origin.hpp"

#include <array>
#include <cstdint>

#include "app/relay/client/relay_origin.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"

namespace zuvo::app::relay_admin {
namespace {

struct Ipv4Range {
    std::uint32_t first;
    int prefix;
};

constexpr std::uint32_t ipv4_of(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (a << 24U) | (b << 16U) | (c << 8U) | d;
}

constexpr std::array private_ipv4_ranges{
    Ipv4Range{ipv4_of(0, 0, 0, 0), 8},      Ipv4Range{ipv4_of(10, 0, 0, 0), 8},
    Ipv4Range{ipv4_of(100, 64, 0, 0), 10},  Ipv4Range{ipv4_of(127, 0, 0, 0), 8},
    Ipv4Range{ipv4_of(169, 254, 0, 0), 16}, Ipv4Range{ipv4_of(172, 16, 0, 0), 12},
    Ipv4Range{ipv4_of(192, 0, 0, 0), 24},   Ipv4Range{ipv4_of(192, 0, 2, 0), 24},
    Ipv4Range{ipv4_of(192, 88, 99, 0), 24}, Ipv4Range{ipv4_of(192, 168, 0, 0), 16},
    Ipv4Range{ipv4_of(198, 18, 0, 0), 15},  Ipv4Range{ipv4_of(198, 51, 100, 0), 24},
    Ipv4Range{ipv4_of(203, 0, 113, 0), 24},
};

// Multicast, reserved and the broadcast address alike.
constexpr std::uint32_t first_multicast_ipv4 = ipv4_of(224, 0, 0, 0);

bool is_public_ipv4(std::uint32_t address) {
    if (address >= first_multicast_ipv4) {
        return false;
    }
    for (const Ipv4Range& range : private_ipv4_ranges) {
        const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.prefix);
        if ((address & mask) == range.first) {
            return false;
        }
    }
    return true;
}

using Ipv6Bytes = boost::asio::ip::address_v6::bytes_type;

struct Ipv6Range {
    Ipv6Bytes first;
    int prefix;
};

bool ipv6_within(const Ipv6Bytes& address, const Ipv6Range& range) {
    for (int bit = 0; bit < range.prefix; ++bit) {
        const auto byte = static_cast<std::size_t>(bit / 8);
        const auto mask = static_cast<std::uint8_t>(0x80U >> static_cast<unsigned>(bit % 8));
        if ((address[byte] & mask) != (range.first[byte] & mask)) {
            return false;
        }
    }
    return true;
}

const Ipv6Range global_unicast{{0x20}, 3};
const std::array special_global_unicast{
    Ipv6Range{{0x20, 0x01}, 23},
    Ipv6Range{{0x20, 0x01, 0x0d, 0xb8}, 32},
    Ipv6Range{{0x20, 0x02}, 16},
    Ipv6Range{{0x3f, 0xff}, 20},
};

bool is_public_ipv6(const boost::asio::ip::address_v6& address) {
    if (address.is_v4_mapped()) {
        return is_public_ipv4(
            boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address).to_uint());
    }
    const Ipv6Bytes bytes = address.to_bytes();
    if (!ipv6_within(bytes, global_unicast)) {
        return false;
    }
    for (const Ipv6Range& range : special_global_unicast) {
        if (ipv6_within(bytes, range)) {
            return false;
        }
    }
    return true;
}

constexpr std::array<std::string_view, 5> refused_name_suffixes{"localhost", "local", "internal", "home.arpa",
                                                                "lan"};

bool is_public_name(std::string_view name) {
    while (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    if (name.empty() || name.find('.') == std::string_view::npos) {
        return false;
    }
    for (const std::string_view suffix : refused_name_suffixes) {
        if (name == suffix || (name.size() > suffix.size() && name.ends_with(suffix) &&
                               name[name.size() - suffix.size() - 1] == '.')) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_public_address(const boost::asio::ip::address& address) {
    if (address.is_v4()) {
        return is_public_ipv4(address.to_v4().to_uint());
    }
    return is_public_ipv6(address.to_v6());
}

std::expected<url::Url, std::string> parse_public_admin_origin(std::string_view text) {
    ZUVO_ASSIGN_OR_RETURN(url::Url origin, relay::parse_relay_origin(text));
    const url::Host& host = *origin.host_record();
    if (host.kind == url::HostKind::Ipv4 || host.kind == url::HostKind::Ipv6) {
        const auto address = address_of_host_literal(host.text);
        if (!address || !is_public_address(*address)) {
            return failure(admin_host_private_address_text);
        }
        return origin;
    }
    if (host.kind != url::HostKind::Domain || !is_public_name(host.text)) {
        return failure(admin_host_not_public_name_text);
    }
    return origin;
}

std::optional<boost::asio::ip::address> address_of_host_literal(std::string_view text) {
    if (text.starts_with('[') && text.ends_with(']')) {
        text = text.substr(1, text.size() - 2);
    }
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    return address;
}

std::string admin_origin_text(const url::Url& origin) {
    return origin.origin();
}

std::optional<std::string> admin_api_origin(const nlohmann::json& document) {
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto member = document.find("admin_api");
    if (member == document.end() || !member->is_string()) {
        return std::nullopt;
    }
    const auto origin = parse_public_admin_origin(member->get_ref<const std::string&>());
    if (!origin) {
        return std::nullopt;
    }
    return admin_origin_text(*origin);
}

}  // namespace zuvo::app::relay_admin
