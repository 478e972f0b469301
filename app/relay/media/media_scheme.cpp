/*
 * Serves relay media to the application's pages through a custom scheme. For each request the
 * handler notes the page's origin, looks up the identity and spawns a detached task, which checks
 * the origin, parses the request and answers through the responder. A request with a byte window
 * goes to the block download, while one for a whole file first waits for a permit. The HTTP client
 * is held by plain reference, so it must outlive the handler and the tasks it has spawned.
 */
#include "app/relay/media/media_scheme.hpp"

#include "app/relay/media/media_protocol_request.hpp"
#include "core/text/ascii_case.hpp"
#include "platform/shell/app_origin.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr std::uint16_t refused_page_status = 403;

// The first Range header counts. The view points into the headers passed in, which must stay alive
// while it is used.
std::optional<std::string_view> range_header_of(const platform::shell::RequestHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (text::equals_ignoring_ascii_case(name, "range")) {
            return value;
        }
    }
    return std::nullopt;
}

// Taken by value so that headers and body can be moved out. A failure becomes a bare status
// without headers or body.
platform::shell::SchemeAnswer scheme_answer_of(std::expected<MediaAnswer, MediaStatus> answered) {
    platform::shell::SchemeAnswer answer;
    if (!answered) {
        answer.status = answered.error();
        return answer;
    }
    answer.status = answered->status;
    for (platform::net::HttpHeader& header : answered->headers) {
        answer.headers.emplace_back(std::move(header.name), std::move(header.value));
    }
    answer.body = std::move(answered->body);
    return answer;
}

// The services are borrowed, so the caller has to keep them alive until this task has finished;
// serve_media_scheme does so with its own parameter.
platform::Task<std::expected<MediaAnswer, MediaStatus>> answer_media_request(
    MediaProtocolRequest request, const MediaSchemeServices& services) {
    if (!request.window) {
        // The permit is held until the fetch has ended, which limits how many whole files are
        // fetched at once. Requests with a window return further down and never wait here.
        const platform::SemaphorePermit turn = co_await services.whole_answers.take();
        auto fetching =
            fetch_relay_media_answer(services.sources.access, std::move(request.url), std::nullopt);
        co_return co_await std::move(fetching);
    }
    auto downloading = download_media_blocks(services.sources, std::move(request.url), request.window->first,
                                             request.window->last, media_scheme_spool_cap);
    co_return co_await std::move(downloading);
}

// Has to be owned by a shared pointer, since handle calls shared_from_this; the factory at the end
// creates it that way.
class MediaProtocolHandler final : public platform::shell::SchemeHandler,
                                   public std::enable_shared_from_this<MediaProtocolHandler> {
public:
    MediaProtocolHandler(platform::asio::any_io_executor executor, IdentityLookup identity,
                         RelayHttpClient& client, std::shared_ptr<MediaStores> stores)
        : m_executor(std::move(executor)),
          m_identity(std::move(identity)),
          m_client(client),
          m_stores(std::move(stores)) {}

    void handle(platform::shell::SchemeRequest request,
                std::shared_ptr<platform::shell::SchemeResponder> responder) override {
        // The origin is read before the request is moved into the task.
        std::optional<std::string> origin = media_request_origin(request);
        // The identity is asked for at every request and not kept, so a change takes effect from
        // the next request on.
        MediaSchemeServices services{m_stores->sources({m_identity(), &m_client}), m_whole_answers};
        platform::asio::co_spawn(
            m_executor,
            serve_and_respond(shared_from_this(), std::move(request), std::move(services), std::move(origin),
                              std::move(responder)),
            platform::asio::detached);
    }

private:
    // The task keeps the handler, and with it the stores it serves from, until it has answered.
    static platform::Task<void> serve_and_respond(
        [[maybe_unused]] std::shared_ptr<MediaProtocolHandler> self, platform::shell::SchemeRequest request,
        MediaSchemeServices services, std::optional<std::string> origin,
        std::shared_ptr<platform::shell::SchemeResponder> responder) {
        auto serving = serve_media_scheme(std::move(request), std::move(services), std::move(origin));
        responder->respond(co_await std::move(serving));
    }

    platform::asio::any_io_executor m_executor;
    IdentityLookup m_identity;
    RelayHttpClient& m_client;
    std::shared_ptr<MediaStores> m_stores;
    platform::CountingSemaphore m_whole_answers{whole_media_answers_at_once};
};

}  // namespace

std::optional<std::string> media_request_origin(const platform::shell::SchemeRequest& request) {
    // No origin does not fail here; serve_media_scheme turns it into the 403.
    if (!request.webview_url) {
        return std::nullopt;
    }
    std::string origin = platform::shell::origin_of_url(*request.webview_url);
    // The origin is later written into a response header, so text that does not fit there counts
    // as none.
    if (origin.empty() || !zuvo::media::is_visible_header_text(origin)) {
        return std::nullopt;
    }
    return origin;
}

platform::Task<platform::shell::SchemeAnswer> serve_media_scheme(platform::shell::SchemeRequest request,
                                                                 MediaSchemeServices services,
                                                                 std::optional<std::string> origin) {
    // Only the application's own pages may have the person's media fetched for them, so the
    // origin that an answer echoes is always one of the application's.
    if (!origin || !platform::shell::is_app_local_origin(*origin)) {
        // This refusal goes out without the allow-origin header, which is added only at the end
        // for accepted pages.
        co_return platform::shell::SchemeAnswer{refused_page_status, {}, {}};
    }
    auto parsed = parse_media_protocol_request(request.method, request.uri, range_header_of(request.headers));
    platform::shell::SchemeAnswer answer;
    if (!parsed) {
        answer.status = parsed.error();
    } else {
        auto answering = answer_media_request(std::move(*parsed), services);
        answer = scheme_answer_of(co_await std::move(answering));
    }
    // Added after both branches, so that a page of the application can read the status of a
    // refused or failed request as well. The origin is moved away here, as nothing uses it
    // afterwards.
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::move(*origin));
    co_return answer;
}

std::shared_ptr<platform::shell::SchemeHandler> zuvo_media_protocol_handler(
    platform::asio::any_io_executor executor, IdentityLookup identity, RelayHttpClient& client,
    std::shared_ptr<MediaStores> stores) {
    return std::make_shared<MediaProtocolHandler>(std::move(executor), std::move(identity), client,
                                                  std::move(stores));
}

}  // namespace zuvo::app::relay::media
