/*
 * Posts forms to the token endpoint and sorts what comes back into a grant or a failure. The
 * refresh function only builds its form and hands it to the general request, which reads the whole
 * answer before it looks at the status. A failure carries a code only when Google answered outside
 * 200 to 299 with a readable one; a lost connection, an oversized answer and a success that is not
 * a grant all leave it empty.
 */
#include "app/google/google_token_request.hpp"

#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"
#include "core/url/form_urlencoded.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::google {

std::optional<std::string> google_refusal_code(std::string_view body) {
    const auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const auto error = parsed->find("error");
    if (error == parsed->end() || !error->is_string()) {
        return std::nullopt;
    }
    // The cut counts characters and not bytes, so a multi-byte character at the limit is not
    // split.
    return std::string(text::first_scalars(error->get_ref<const std::string&>(), refusal_code_characters));
}

boost::asio::awaitable<std::expected<records::Granted, GoogleRefreshFailure>> google_token_request(
    const GoogleHost& host, std::string form) {
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = host.endpoints().token;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.body = std::move(form);
    request.total_timeout = token_request_time_limit;
    auto opening = platform::net::open_streamed_answer(host.http(), std::move(request));
    auto answer = co_await std::move(opening);
    if (!answer) {
        co_return std::unexpected(GoogleRefreshFailure{});
    }
    auto reading = read_google_answer(**answer, token_answer_limit);
    auto body = co_await std::move(reading);
    if (!body) {
        co_return std::unexpected(GoogleRefreshFailure{});
    }
    const std::uint16_t status = (*answer)->head().status;
    // Starting from a failure without a code means a 2xx answer that does not parse as a grant
    // needs no branch of its own.
    std::expected<records::Granted, GoogleRefreshFailure> outcome = std::unexpected(GoogleRefreshFailure{});
    if (status >= 200 && status <= 299) {
        if (auto granted = records::read_google_token_answer(*body)) {
            outcome = std::move(*granted);
        }
    } else {
        outcome = std::unexpected(GoogleRefreshFailure{google_refusal_code(*body)});
    }
    // The answer can hold tokens in plain text. The wipe has to stay after both branches, since
    // each of them still reads the body.
    wipe_string(*body);
    co_return outcome;
}

boost::asio::awaitable<std::expected<records::Granted, GoogleRefreshFailure>> google_refresh_access_token(
    const GoogleHost& host, const GoogleClientSettings& client, const SecretBytes& refresh_token) {
    std::string form = url::form_urlencode_pairs({{"grant_type", "refresh_token"},
                                                  {"refresh_token", refresh_token.view()},
                                                  {"client_id", client.client_id},
                                                  {"client_secret", client.client_secret.view()}});
    auto requesting = google_token_request(host, std::move(form));
    co_return co_await std::move(requesting);
}

}  // namespace zuvo::app::google
