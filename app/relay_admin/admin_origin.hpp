#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include "core/url/url.hpp"

// Which staff API origins Zuvo talks to: only public https hosts, judged by their text here and
// by every address they resolve to before a connection is made.
namespace zuvo::app::relay_admin {

inline constexpr std::string_view admin_host_not_public_name_text = "The admin host must be a public name";
inline constexpr std::string_view admin_host_private_address_text =
    "The admin host resolves to a private or local address";

// Whether an address may serve a staff API: none of the private, shared, loopback, link-local,
// documentation, benchmarking, multicast or reserved ranges; IPv6 only inside 2000::/3 and
// outside its special blocks, an IPv4-mapped address judged as IPv4.
bool is_public_address(const boost::asio::ip::address& address);

// A relay origin whose host is a public name (at least two labels, no local suffix) or a public
// address literal; the relay-origin texts, or one of the two above.
std::expected<url::Url, std::string> parse_public_admin_origin(std::string_view text);

// The origin as written for comparison: "https://" and the host, with ":port" unless it is 443.
std::string admin_origin_text(const url::Url& origin);

// The address of a host literal as the URL parser writes it (IPv6 in brackets); nothing for a name.
std::optional<boost::asio::ip::address> address_of_host_literal(std::string_view text);

// The usable staff API origin that a relay information document names under "admin_api";
// nothing for any other document.
std::optional<std::string> admin_api_origin(const nlohmann::json& document);

}  // namespace zuvo::app::relay_admin
