/*
 * Fetches media from the relay with a signed GET and turns it into an answer of bounded size for
 * local use. Opening yields a streamed answer whose head is known, and reading then collects its
 * chunks under a cap; the last function joins both steps. Headers are built anew, taking from the
 * relay only the classified content type and a readable Content-Range. Failures are bare statuses:
 * 401 without an authorisation, 502 for a broken exchange, 413 for too much data, otherwise the
 * relay's own.
 */
#include "app/relay/media/relay_media_fetch.hpp"

#include "app/relay/media/media_authorization.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr MediaStatus unauthorised_status = 401;
constexpr MediaStatus bad_gateway_status = 502;
constexpr MediaStatus too_large_status = 413;

}  // namespace

zuvo::media::MediaResponseType media_response_type(const platform::net::HttpResponseHead& head) {
    return zuvo::media::media_response_type(platform::net::first_header_value(head.headers, "content-type"));
}

// "nosniff" holds the browser to the stated type, and "attachment" makes it offer a download
// instead of showing the content.
MediaHeaders local_media_response_headers(std::string_view mime_type, bool attachment) {
    MediaHeaders headers = {{"Content-Type", std::string(mime_type)},
                            {"Accept-Ranges", "bytes"},
                            {"Cache-Control", "private, max-age=3600"},
                            {"X-Content-Type-Options", "nosniff"}};
    if (attachment) {
        headers.push_back({"Content-Disposition", "attachment"});
    }
    return headers;
}

platform::Task<std::expected<RelayMediaAnswer, MediaStatus>> fetch_relay_media(
    MediaAccess access, url::Url url, std::optional<std::string> range) {
    // Without an identity nothing can be signed, so the relay is not contacted at all.
    if (access.identity == nullptr) {
        co_return std::unexpected(unauthorised_status);
    }
    auto authorizing =
        fetch_media_authorization(access.identity, url, "get", std::string(media_get_authorization_content),
                                  {}, [client = access.client] { return client->now(); });
    auto authorization = co_await std::move(authorizing);
    if (!authorization) {
        co_return std::unexpected(unauthorised_status);
    }
    auto client = access.client->client();
    if (!client) {
        co_return std::unexpected(bad_gateway_status);
    }
    platform::net::HttpRequest request;
    request.method = "GET";
    request.url = url.href();
    request.headers.push_back({"Authorization", std::move(*authorization)});
    // The range goes out as given, unparsed, so the caller has to supply a well-formed value.
    if (range) {
        request.headers.push_back({"Range", std::move(*range)});
    }
    request.total_timeout = relay_media_time_limit;
    auto opening = platform::net::open_streamed_answer(std::move(*client), std::move(request));
    auto answer = co_await std::move(opening);
    if (!answer) {
        co_return std::unexpected(bad_gateway_status);
    }
    const MediaStatus status = (*answer)->head().status;
    // Any other status, 204 and 416 included, becomes the failure value, and the body that came
    // with it is not read.
    if (status != 200 && status != 206) {
        co_return std::unexpected(status);
    }
    co_return std::move(*answer);
}

platform::Task<std::expected<MediaAnswer, MediaStatus>> read_media_answer(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t cap) {
    const platform::net::HttpResponseHead& head = answer.head();
    // A partial answer can only lower the caller's cap, never raise it.
    if (head.status == 206) {
        cap = std::min(cap, partial_media_answer_cap);
    }
    // A declared length above the cap is refused before the body is read. Without a declared
    // length, the count in the loop below is what enforces the cap.
    if (head.content_length && *head.content_length > cap) {
        co_return std::unexpected(too_large_status);
    }
    const zuvo::media::MediaResponseType type = media_response_type(head);
    MediaAnswer local{head.status, local_media_response_headers(type.mime_type, type.attachment), {}};
    // The check keeps control characters such as line breaks out of the local headers. A value
    // that fails it is left out without failing the answer, so a 206 can come back without a
    // Content-Range.
    if (const auto range = platform::net::first_header_value(head.headers, "content-range");
        range && zuvo::media::is_visible_header_text(*range)) {
        local.headers.push_back({"Content-Range", std::string(*range)});
    }
    for (;;) {
        auto chunk = co_await answer.next_chunk();
        // A break in the middle drops what was gathered: a shortened body is not passed off as
        // whole.
        if (!chunk) {
            co_return std::unexpected(bad_gateway_status);
        }
        // The end is a missing chunk, not an empty one; an empty chunk just adds nothing.
        if (!*chunk) {
            break;
        }
        // Tested before appending, so the body never grows past the cap: with a cap of 100 and 90
        // bytes held, a chunk of 10 fits and one of 11 gives 413.
        if (local.body.size() + (*chunk)->size() > cap) {
            co_return std::unexpected(too_large_status);
        }
        local.body.append(**chunk);
    }
    co_return local;
}

platform::Task<std::expected<MediaAnswer, MediaStatus>> fetch_relay_media_answer(
    MediaAccess access, url::Url url, std::optional<std::string> range) {
    auto fetching = fetch_relay_media(std::move(access), std::move(url), std::move(range));
    auto answer = co_await std::move(fetching);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    // The reader works on a reference into `answer`, which stays in this frame until the reading
    // is done.
    auto reading = read_media_answer(**answer, whole_media_answer_cap);
    co_return co_await std::move(reading);
}

}  // namespace zuvo::app::relay::media
