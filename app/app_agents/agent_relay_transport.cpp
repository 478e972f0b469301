/*
 * Builds, sends and judges the HTTP requests made with a hosted agent's key. Each request is
 * authorised by a signed event, turned into a header, and goes through agent_request, which adds
 * the shared headers. Publishing is split in two: prepare_agent_publication does the work before
 * sending and judged_publication the work after, and the sink held by the publication carries the
 * answer's status and prefix from one to the other. JSON posts and uploads collect their answers
 * in a bounded reader instead.
 */
#include "app/app_agents/agent_relay_transport.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "agent-controller/app_agent/agent_authorizations.hpp"
#include "agent-controller/app_agent/relay_urls.hpp"
#include "app/app_agents/agent_relay_answers.hpp"
#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_response.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "core/text/base64.hpp"
#include "core/text/byte_view.hpp"
#include "core/text/hex.hpp"
#include "platform/net/http_transfer.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::app_agents {
namespace {

namespace controller = agent_controller::app_agent;
using agent_controller::records::AppAgent;
using agent_controller::secret::AgentKey;
using platform::net::HttpRequest;
using platform::net::StreamedHttpAnswer;

// A request with the headers every agent request carries after its own: the authorisation and
// the owner's attestation exactly as the membership stores it.
HttpRequest agent_request(std::string method, std::string url, std::vector<platform::net::HttpHeader> headers,
                          std::string authorization, const AppAgent& membership, std::string body,
                          std::chrono::milliseconds limit) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.headers.push_back({"Authorization", std::move(authorization)});
    request.headers.push_back({"x-auth-tag", membership.auth});
    request.body = std::move(body);
    request.total_timeout = limit;
    return request;
}

// Reads an answer up to `limit` bytes as it streams in, with the agent texts of a failed read.
std::shared_ptr<relay::ResponseBodyReader> bounded_reader(std::size_t limit) {
    // Shared ownership lets the caller keep the reader after handing it to run_transfer, since
    // finish is called on it once the transfer has ended.
    return std::make_shared<relay::ResponseBodyReader>(
        limit, relay::BodyReadTexts{std::string(agent_request_failed_text),
                                    std::string(agent_response_too_large_text)});
}

}  // namespace

platform::net::SinkDecision JudgedPrefixSink::accept_head(const platform::net::HttpResponseHead& head) {
    m_status = head.status;
    return platform::net::SinkDecision::Continue;
}

platform::net::SinkDecision JudgedPrefixSink::accept_body(std::span<const char> chunk) {
    // m_prefix never grows past the limit, so this subtraction cannot wrap. With 16,000 bytes kept
    // and a chunk of 1,000, room is 384 and the other 616 bytes are dropped; at the limit room is
    // 0 and nothing is appended.
    const std::size_t room = judged_answer_prefix - m_prefix.size();
    m_prefix.append(chunk.data(), std::min(room, chunk.size()));
    // The rest is still received, though dropped, so that the transfer can run to its end:
    // judged_publication uses the prefix only of a Completed transfer.
    return platform::net::SinkDecision::Continue;
}

boost::asio::awaitable<std::expected<std::string, std::string>> read_agent_response(
    StreamedHttpAnswer& answer, std::size_t limit) {
    // A declared length over the limit is refused before the body is read; a missing length is
    // left to read_whole_body, which gets the same limit. With a limit of 100, a declared 100 goes
    // on and 101 fails.
    if (answer.head().content_length && *answer.head().content_length > limit) {
        co_return failure(agent_response_too_large_text);
    }
    const platform::net::WholeBodyTexts texts{.broken = agent_request_failed_text,
                                              .too_large = agent_response_too_large_text};
    co_return co_await platform::net::read_whole_body(answer, limit, texts);
}

std::expected<std::string, std::string> agent_authorization_header(const crypto::SignedEvent& event) {
    std::optional<std::string> value = relay::nostr_authorization_header_value(event);
    // An empty result carries no reason, so every failure to encode the event ends in the same
    // text.
    if (!value) {
        return failure(agent_authorization_failed_text);
    }
    return std::move(*value);
}

boost::asio::awaitable<std::expected<AgentAnswer, std::string>> post_agent_json(AgentHttpClient& client,
                                                                                const AppAgent& membership,
                                                                                const AgentKey& key,
                                                                                std::string url,
                                                                                std::string body) {
    // With the client fetched first, a failure there returns before anything is signed.
    ZUVO_CO_ASSIGN_OR_RETURN(auto http, client.client());
    // The authorisation is made from the very url and body that are sent, so it has to come before
    // both are moved into the request.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto authorization, controller::agent_post_authorization(
                                                           membership, key, url, body, client.sources()));
    ZUVO_CO_ASSIGN_OR_RETURN(auto header, agent_authorization_header(authorization));
    HttpRequest request =
        agent_request("POST", std::move(url), {{"Content-Type", "application/json"}}, std::move(header),
                      membership, std::move(body), client.limits().json_post);
    auto reader = bounded_reader(agent_json_answer_limit);
    auto sending = platform::net::run_transfer(std::move(http), std::move(request), reader);
    const platform::net::HttpTransferResult result = co_await std::move(sending);
    // The status is not checked here, so the caller must look at it: a 404 whose body was read in
    // full comes back as an answer, not as a failure.
    ZUVO_CO_ASSIGN_OR_RETURN(auto answer, reader->finish(result, agent_read_failed_text));
    co_return AgentAnswer{answer.head.status, std::move(answer.body)};
}

std::expected<PreparedPublication, std::string> prepare_agent_publication(AgentHttpClient& client,
                                                                          const AppAgent& membership,
                                                                          const AgentKey& key,
                                                                          crypto::SignedEvent event) {
    // This one string is signed for, sent and kept as written_event, so all three are the same
    // bytes.
    std::string body = json::dump(crypto::signed_event_json(event));
    ZUVO_ASSIGN_OR_RETURN(auto http, client.client());
    std::string url = controller::agent_events_url(membership);
    ZUVO_ASSIGN_OR_RETURN(const auto authorization,
                          controller::agent_post_authorization(membership, key, url, body, client.sources()));
    ZUVO_ASSIGN_OR_RETURN(auto header, agent_authorization_header(authorization));
    // Has to be copied before the body is moved into the request, which does not keep it after
    // sending.
    std::string written_event = body;
    HttpRequest request =
        agent_request("POST", std::move(url), {{"Content-Type", "application/json"}}, std::move(header),
                      membership, std::move(body), client.limits().json_post);
    // Each publication needs a sink of its own: the prefix is only ever appended to, so a reused
    // sink would put a second answer behind the first.
    return PreparedPublication{std::move(http), std::move(request), std::make_shared<JudgedPrefixSink>(),
                               std::move(event), std::move(written_event)};
}

std::expected<crypto::SignedEvent, std::string> judged_publication(
    PreparedPublication publication, const platform::net::HttpTransferResult& result) {
    // Without a head there is no status to judge, and a cancelled post may already have reached
    // the relay, so both end as unconfirmed rather than refused. Other outcomes are judged by the
    // status in the sink.
    if (result.outcome == platform::net::HttpTransferOutcome::FailedBeforeHead ||
        result.outcome == platform::net::HttpTransferOutcome::Cancelled) {
        return failure(agent_event_unconfirmed_text);
    }
    // A 2xx whose body breaks off is judged as an empty answer and so refused, although the relay
    // may well have stored the event: without its acceptance nothing says it did. Publishing the
    // same event again is harmless, as the relay knows it by its id.
    const JudgedPrefixSink& sink = *publication.sink;
    const std::string judged =
        result.outcome == platform::net::HttpTransferOutcome::Completed ? sink.prefix() : std::string();
    // The verdict and the refusal text come from the same `judged` string. A 201 whose body broke
    // off thus gives the refusal prefix followed by "status 201".
    if (!agent_event_accepted(sink.status(), judged, publication.event.id)) {
        return std::unexpected(std::string(agent_event_refused_prefix) +
                               relay_error_text(sink.status(), judged));
    }
    return std::move(publication.event);
}

boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> publish_agent_event(
    AgentHttpClient& client, const AppAgent& membership, const AgentKey& key, crypto::SignedEvent event) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto publication,
                             prepare_agent_publication(client, membership, key, std::move(event)));
    // Only the request is moved out: the sink and the event must stay in the publication, because
    // judged_publication reads them after the transfer.
    auto sending =
        platform::net::run_transfer(publication.http, std::move(publication.request), publication.sink);
    const platform::net::HttpTransferResult result = co_await std::move(sending);
    co_return judged_publication(std::move(publication), result);
}

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> upload_agent_file(
    AgentHttpClient& client, const AppAgent& membership, const AgentKey& key, std::string bytes,
    std::string media_type) {
    // The digest of the raw bytes goes into both the signed authorisation and the X-SHA-256
    // header, so the two agree. It must be taken before the bytes are moved into the request.
    std::string digest = text::hex_encode(crypto::sha256(text::bytes_of(bytes)));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto authorization, controller::agent_upload_request(
                                                           membership, key, digest, client.sources().clock));
    const std::string event_text = json::dump(crypto::signed_event_json(authorization));
    // Uploads use the URL-safe alphabet without padding, where 4 bytes give 6 characters instead
    // of 8, so the header that agent_authorization_header makes for posts cannot stand in for this
    // one.
    std::string header =
        "Nostr " + text::base64_encode(text::bytes_of(event_text), text::Base64Alphabet::UrlSafe,
                                       text::Base64Padding::Unpadded);
    ZUVO_CO_ASSIGN_OR_RETURN(auto http, client.client());
    HttpRequest request =
        agent_request("PUT", controller::agent_upload_url(membership),
                      {{"Content-Type", std::move(media_type)}, {"X-SHA-256", std::move(digest)}},
                      std::move(header), membership, std::move(bytes), client.limits().upload);
    auto reader = bounded_reader(agent_upload_answer_limit);
    auto sending = platform::net::run_transfer(std::move(http), std::move(request), reader);
    const platform::net::HttpTransferResult result = co_await std::move(sending);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto answer, reader->finish(result, agent_upload_unconfirmed_text));
    const std::uint16_t status = answer.head.status;
    const std::string& receipt_text = answer.body;
    // The status is judged before the receipt is parsed, so a 413 is reported as a refusal with
    // the relay's reason and never as an invalid receipt.
    if (status < 200 || status > 299) {
        co_return std::unexpected(std::string(agent_upload_refused_prefix) +
                                  relay_error_text(status, receipt_text));
    }
    // A 2xx alone is not enough, the body has to parse as well. Its shape is left to the caller:
    // even a bare number comes back as the receipt.
    auto receipt = json::parse(receipt_text);
    if (!receipt) {
        co_return failure(invalid_upload_receipt_text);
    }
    co_return std::move(*receipt);
}

}  // namespace zuvo::app::app_agents
