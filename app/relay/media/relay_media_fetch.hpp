#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "core/media/media_response_type.hpp"
#include "core/url/url.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::relay::media {

// Media failures are HTTP statuses that the callers answer with or turn into their own texts.
using MediaStatus = std::uint16_t;

// The headers of a local media answer, in the order they are sent.
using MediaHeaders = std::vector<platform::net::HttpHeader>;

// The local answer to a media request: 200 for a whole file, 206 for a range.
struct MediaAnswer {
    MediaStatus status = 200;
    MediaHeaders headers;
    std::string body;
};

inline constexpr std::uint64_t whole_media_answer_cap = 104'857'600;
inline constexpr std::uint64_t partial_media_answer_cap = 1'048'576;
inline constexpr std::chrono::seconds relay_media_time_limit{600};
inline constexpr std::string_view media_get_authorization_content = "Get zuvo-media";

// Who fetches: the signed-in identity, which signs each request's media authorisation, and
// the relay's HTTP client.
struct MediaAccess {
    std::shared_ptr<RelayEventSigner> identity;
    RelayHttpClient* client = nullptr;
};

// A relay answer of status 200 or 206 whose body is not read yet.
using RelayMediaAnswer = std::unique_ptr<platform::net::StreamedHttpAnswer>;

// GETs the media with a fresh media authorisation and, when given, `range` as the Range header
// (nothing else is sent). 401 when the authorisation cannot be made, 502 when the client is
// unavailable or the request fails, the relay's status when it is neither 200 nor 206.
platform::Task<std::expected<RelayMediaAnswer, MediaStatus>> fetch_relay_media(
    MediaAccess access, url::Url url, std::optional<std::string> range);

// Reads the body into a local answer under `cap` (at most 1 MiB for a 206): 413 over the cap,
// declared or read, 502 when the body breaks off. The answer carries the fixed media headers
// and the relay's Content-Range when that is visible ASCII; no other relay header.
platform::Task<std::expected<MediaAnswer, MediaStatus>> read_media_answer(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t cap);

// Both of the above with the whole-answer cap.
platform::Task<std::expected<MediaAnswer, MediaStatus>> fetch_relay_media_answer(
    MediaAccess access, url::Url url, std::optional<std::string> range);

// The relay answer's first Content-Type, judged for inline display.
zuvo::media::MediaResponseType media_response_type(const platform::net::HttpResponseHead& head);

// Content-Type, Accept-Ranges, Cache-Control, X-Content-Type-Options and, for an attachment,
// Content-Disposition.
MediaHeaders local_media_response_headers(std::string_view mime_type, bool attachment);

}  // namespace zuvo::app::relay::media
