#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::string_view media_authentication_encoding_error =
    "Could not encode media authentication";

// The Authorization header value of a media request: a kind 24242 event naming the action
// (`verb`), the media server (the URL's host, and its port when the URL names one) and an
// expiry one minute ahead, signed by the identity. Sends nothing.
boost::asio::awaitable<std::expected<std::string, std::string>> fetch_media_authorization(
    std::shared_ptr<RelayEventSigner> identity, url::Url url, std::string verb, std::string content,
    std::vector<crypto::Tag> extra_tags, RelayClock clock = std::chrono::system_clock::now);

}  // namespace zuvo::app::relay::media
