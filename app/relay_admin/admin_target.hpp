#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/identity/identity_host.hpp"
#include "app/records/admin_failure.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "core/url/url.hpp"

// Finding a relay's staff API and confirming, before each call, that the relay still names it
// and that the same person is signed in. Nothing is kept between calls.
namespace zuvo::app::relay_admin {

inline constexpr std::string_view relay_unreachable_for_admin_text =
    "Could not reach the relay to confirm its admin host";
inline constexpr std::string_view admin_host_no_longer_advertised_text =
    "The relay no longer advertises this admin host";
inline constexpr std::string_view signed_in_identity_changed_text = "The signed-in identity changed";

// The staff API origin a relay advertises (nothing when none is usable), or discovery's text.
using AdminDiscovery = std::expected<std::optional<std::string>, std::string>;

boost::asio::awaitable<AdminDiscovery> discover_admin_api(relay::RelayHttpClient& client, std::string relay);

// The admin origin of `context`, parsed, once its relay and origin are well formed, the fresh
// `discovery` names that very origin and the signed-in key is the context's signer.
boost::asio::awaitable<std::expected<url::Url, records::AdminFailure>> confirm_admin_target(
    AdminDiscovery discovery, std::shared_ptr<identity::IdentityHost> host,
    boost::asio::any_io_executor blocking, records::AdminContext context);

}  // namespace zuvo::app::relay_admin
