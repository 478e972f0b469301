/*
 * Puts one relay image on the system clipboard in stages: parse the local URL, fetch the body,
 * decode it on the blocking pool, and write the pixels through the shell. A failure at any stage
 * ends the command with a text for the caller. The content type is checked between fetch and
 * decode, so bytes the relay did not label as an image never reach the decoder.
 */
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/dispatch/blocking_work.hpp"
#include "app/identity/identity_host.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay/media/clipboard_image_decoding.hpp"
#include "app/relay/media/image_clipboard.hpp"
#include "app/relay/media/local_media_url.hpp"
#include "app/relay/media/media_commands.hpp"
#include "app/relay/media/relay_media_fetch.hpp"
#include "app/relay/media/webp_copy_check.hpp"
#include "core/expected_macros.hpp"
#include "core/media/media_response_type.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr std::string_view copy_invalid_media_url_text = "Invalid media URL";
constexpr std::string_view could_not_fetch_image_text = "Could not fetch image";

// Only what the relay called an image, SVG aside (a document, not pixels), is decoded.
bool is_copyable_image_type(const MediaAnswer& answer) {
    // HTTP header names are case-insensitive; the first match decides and a later duplicate is not
    // looked at.
    const auto header = std::ranges::find_if(answer.headers, [](const platform::net::HttpHeader& entry) {
        return text::equals_ignoring_ascii_case(entry.name, "content-type");
    });
    if (header == answer.headers.end()) {
        return false;
    }
    const std::string_view type = header->value;
    return zuvo::media::is_visible_header_text(type) && type.size() >= 6 && type.starts_with("image/") &&
           type != "image/svg+xml";
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> media_copy_image(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto clipboard, invocation.state<ImageClipboard>("clipboard"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto source, invocation.argument<std::string>("source"));
    auto media = parse_local_media_url(source);
    if (!media) {
        co_return std::unexpected(std::string(copy_invalid_media_url_text));
    }
    // MediaAccess takes the client as a raw pointer, so this shared pointer has to stay in the
    // coroutine until the fetch has ended.
    const std::shared_ptr<RelayHttpClient> client = relay_client_of(invocation);
    const MediaAccess access{std::make_shared<IdentityRelaySigner>(*host, invocation.runtime().blocking),
                             client.get()};
    auto fetching = fetch_relay_media_answer(access, std::move(*media), std::nullopt);
    auto answer = co_await std::move(fetching);
    if (!answer) {
        co_return std::unexpected(std::string(could_not_fetch_image_text));
    }
    if (!is_copyable_image_type(*answer)) {
        co_return std::unexpected(std::string(image_not_decodable_text));
    }
    // The closure owns the body, because the span handed to the decoder only borrows it while the
    // work runs on another thread.
    auto decode = [body = std::move(answer->body)] {
        return decode_image_for_clipboard(
            std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    };
    auto decoding = dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(decode));
    auto decoded = co_await std::move(decoding);
    // The result has two layers: the outer one is the pool's and gets a fixed text, the inner one
    // is the decoder's and passes on its own message.
    if (!decoded) {
        co_return std::unexpected(std::string(image_not_decodable_text));
    }
    if (!*decoded) {
        co_return std::unexpected(decoded->error());
    }
    auto writing = write_clipboard_image(std::move(clipboard), invocation.shell(), std::move(**decoded));
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(writing));
    co_return nullptr;
}

}  // namespace zuvo::app::relay::media
