/*
 * Makes the signed header value in three steps, any of which can end it with an error text: the
 * clock gives the event's time, the signer signs the event, and the signed event is encoded.
 */
#include "app/relay/media/media_authorization.hpp"

#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_clock.hpp"

namespace zuvo::app::relay::media {

boost::asio::awaitable<std::expected<std::string, std::string>> fetch_media_authorization(
    std::shared_ptr<RelayEventSigner> identity, url::Url url, std::string verb, std::string content,
    std::vector<crypto::Tag> extra_tags, RelayClock clock) {
    // Read before the signer is asked, so an unusable clock costs no signature.
    const auto seconds = relay_seconds_at(clock());
    if (!seconds) {
        co_return std::unexpected(seconds.error());
    }
    // The URL's host text carries the port only when it is not the scheme's default.
    crypto::EventTemplate event =
        media_authorization_template(std::move(extra_tags), verb, url.host(), std::move(content), *seconds);
    auto signing = identity->sign_event(std::move(event));
    auto signed_event = co_await std::move(signing);
    if (!signed_event) {
        co_return std::unexpected(std::move(signed_event.error()));
    }
    // Clock and signer errors pass on in their own words; a failed encoding gets the fixed text.
    std::optional<std::string> authorization = nostr_authorization_header_value(*signed_event);
    if (!authorization) {
        co_return std::unexpected(std::string(media_authentication_encoding_error));
    }
    co_return std::move(*authorization);
}

}  // namespace zuvo::app::relay::media
