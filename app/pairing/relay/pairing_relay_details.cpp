/*
 * Finds out where a pairing should take place, first by fetching the community relay's JSON
 * document over HTTP and then by deriving a WebSocket address from it. The fetch only ensures that
 * the body is JSON of an acceptable size; the meaning of its fields is judged in the second,
 * purely local step. Errors travel as texts fit to show to the person.
 */
#include "app/pairing/relay/pairing_relay_details.hpp"

#include <algorithm>

#include "core/json/parse.hpp"
#include "platform/cancellation.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::pairing {
namespace {

using platform::net::HttpTransferResult;
using platform::net::StreamedHttpAnswer;

std::unexpected<std::string> refuse_details(std::string_view text) {
    return std::unexpected(std::string(text));
}

bool lists_nip_43(const nlohmann::json& document) {
    // A missing list, or a value that is no array, reads as NIP 43 not being listed rather than as
    // an error.
    const auto nips = document.find("supported_nips");
    if (nips == document.end() || !nips->is_array()) {
        return false;
    }
    // Only an integer counts: neither "43" nor 43.0.
    return std::any_of(nips->begin(), nips->end(),
                       [](const nlohmann::json& nip) { return nip.is_number_integer() && nip == 43; });
}

// Accepts a named address only as a wss URL with a host and with no user name, password or
// fragment; path and query may be anything the parser takes. A refusal is final: there is no
// falling back to the community's own address.
std::expected<url::Url, std::string> named_pairing_relay(const nlohmann::json& named) {
    if (!named.is_string()) {
        return refuse_details(unsupported_pairing_address_text);
    }
    auto parsed = url::Url::parse(named.get<std::string>());
    if (!parsed || parsed->scheme() != "wss" || !parsed->host_record() || !parsed->username().empty() ||
        !parsed->password().empty() || parsed->fragment()) {
        return refuse_details(unsupported_pairing_address_text);
    }
    return std::move(*parsed);
}

}  // namespace

std::expected<url::Url, std::string> pairing_read_relay_details(const url::Url& community,
                                                                const nlohmann::json& document) {
    const bool is_object = document.is_object();
    if (is_object) {
        // The presence of the key decides, not its value: a null under "pairing_relay_url" is
        // refused as unsupported instead of counting as absent.
        if (const auto named = document.find("pairing_relay_url"); named != document.end()) {
            return named_pairing_relay(*named);
        }
    }
    // Swaps the scheme by keeping everything from the first colon on, so a leading "https:"
    // becomes "wss:" with host, port, path and query unchanged.
    const std::string href = community.href();
    const auto colon = href.find(':');
    // Without a colon, substr starts at the end and yields an empty string; passing npos as the
    // start would throw.
    auto relay = url::Url::parse("wss" + href.substr(colon == std::string::npos ? href.size() : colon));
    if (colon == std::string::npos || !relay || relay->scheme() != "wss") {
        return refuse_details(unsupported_zuvo_address_text);
    }
    // The path is replaced, not extended: a community at "/team" meets at "/pair". A document that
    // is no object skips this and keeps the community's path.
    if (is_object && lists_nip_43(document)) {
        relay->set_pathname("/pair");
    }
    return std::move(*relay);
}

platform::Task<std::expected<nlohmann::json, std::string>> pairing_fetch_relay_document(
    url::Url community, platform::Clock& clock, std::optional<std::string> test_authority_pem) {
    platform::net::HttpClientOptions options;
    options.connect_timeout = relay_document_limit;
    options.total_timeout = relay_document_limit;
    options.additional_certificate_authority_pem = std::move(test_authority_pem);
    options.fresh_connection_per_request = true;
    auto client = platform::net::HttpClient::create(std::move(options));
    if (!client) {
        co_return refuse_details(client_unavailable_text);
    }
    platform::net::HttpRequest request;
    request.method = "GET";
    request.url = community.href();
    request.headers = {{"Accept", "application/nostr+json"}};
    const platform::CancelSignal never_cancelled;
    // Set once for both waits below: if the response head takes 5 seconds, the body has 3 left.
    const auto deadline = clock.now() + relay_document_limit;
    auto opened = co_await platform::run_until(
        platform::net::open_streamed_answer(*client, std::move(request), largest_relay_document + 1),
        never_cancelled, clock, deadline);
    if (!opened || !*opened) {
        co_return refuse_details(unreachable_text);
    }
    std::unique_ptr<StreamedHttpAnswer> answer = std::move(**opened);
    // Redirects are not followed, so a 301 also ends here.
    if (answer->head().status < 200 || answer->head().status > 299) {
        co_return refuse_details(no_details_text);
    }
    const platform::net::WholeBodyTexts body_texts{.broken = unreadable_details_text,
                                                   .too_large = details_too_large_text};
    auto reading = platform::net::read_whole_body(*answer, largest_relay_document, body_texts);
    auto body = co_await platform::run_until(std::move(reading), never_cancelled, clock, deadline);
    // An empty outer result means the deadline passed. An inner error already carries one of the
    // two body texts and is passed on as it is.
    if (!body) {
        co_return refuse_details(unreadable_details_text);
    }
    if (!*body) {
        co_return std::unexpected(std::move(body->error()));
    }
    // Any valid JSON passes, even an array; pairing_read_relay_details then treats it as a
    // document that names no relay.
    auto document = json::parse(**body);
    if (!document) {
        co_return refuse_details(unreadable_details_text);
    }
    co_return std::move(*document);
}

}  // namespace zuvo::app::pairing
