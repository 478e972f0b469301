#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/relay/media/media_block_cache.hpp"
#include "app/relay/media/media_stores.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::uint64_t media_scheme_spool_cap = 524'288'000;
// Whole-file answers are held in memory (up to 100 MiB each), so only a few are made at once;
// the rest wait their turn.
inline constexpr std::size_t whole_media_answers_at_once = 4;

// What one request is served from; the stores and the turns of whole-file answers are shared
// by all requests.
struct MediaSchemeServices {
    MediaSources sources;
    platform::CountingSemaphore whole_answers{whole_media_answers_at_once};
};

// The signed-in identity as the request finds it; null when there is none to sign with.
using IdentityLookup = std::function<std::shared_ptr<RelayEventSigner>()>;

// The origin of the page that sent the request ("scheme://host[:port]"), when the shell told
// which page it was and its URL has a host.
std::optional<std::string> media_request_origin(const platform::shell::SchemeRequest& request);

// Answers one request of the media scheme: a range through the block cache (at most 4 MiB), a
// request without Range with the whole file (at most 100 MiB). Every failure is its status
// with an empty body. Only a page of the application is served (anything else is 403), and
// every answer to it names its origin in Access-Control-Allow-Origin.
platform::Task<platform::shell::SchemeAnswer> serve_media_scheme(platform::shell::SchemeRequest request,
                                                                 MediaSchemeServices services,
                                                                 std::optional<std::string> origin);

// The handler of the "zuvo-media" scheme: each request takes the identity and is served by a
// task of its own on `executor` from the process's media stores; the handler itself returns at
// once.
std::shared_ptr<platform::shell::SchemeHandler> zuvo_media_protocol_handler(
    platform::asio::any_io_executor executor, IdentityLookup identity, RelayHttpClient& client,
    std::shared_ptr<MediaStores> stores);

}  // namespace zuvo::app::relay::media
