#include <cstdlib>
#include <string_view>

#include "app/relay/media/media_protocol_request.hpp"
#include "app/relay/media/relay_media_url.hpp"

// Any request of the media scheme (its bytes split into a URI and a Range value) is read
// without a crash; an accepted one names a relay media URL and a window of at most 4 MiB.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view uri = input.substr(0, split);
    const std::optional<std::string_view> range =
        split == std::string_view::npos ? std::nullopt : std::optional(input.substr(split + 1));
    const auto parsed = zuvo::app::relay::media::parse_media_protocol_request("GET", uri, range);
    if (!parsed) {
        const auto status = parsed.error();
        if (status != 400 && status != 403 && status != 416) {
            std::abort();
        }
        return 0;
    }
    if (!zuvo::app::relay::media::parse_relay_media_url(parsed->url.href())) {
        std::abort();
    }
    if (parsed->window &&
        (parsed->window->last < parsed->window->first ||
         parsed->window->last - parsed->window->first >= zuvo::app::relay::media::media_window_cap)) {
        std::abort();
    }
    return 0;
}
