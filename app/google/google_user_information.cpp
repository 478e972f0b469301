/*
 * Asks Google which account an access token belongs to and returns its email address. The request
 * carries the token as a bearer header, and the answer is accepted only if it has a 2xx status and
 * is a JSON object with a non-empty email.
 */
#include "app/google/google_user_information.hpp"

#include "core/json/parse.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::google {

boost::asio::awaitable<std::expected<std::string, std::string>> google_signed_in_email(
    const GoogleHost& host, const SecretBytes& access_token) {
    platform::net::HttpRequest request;
    request.method = "GET";
    request.url = host.endpoints().user_information;
    std::string authorization;
    // Seven is the length of "Bearer " with its space. Reserving the full size first means the
    // token is not copied again by a growing string.
    authorization.reserve(7 + access_token.size());
    authorization.append("Bearer ").append(access_token.view());
    request.headers.push_back({"Authorization", std::move(authorization)});
    request.total_timeout = token_request_time_limit;
    auto opening = platform::net::open_streamed_answer(host.http(), std::move(request));
    auto answer = co_await std::move(opening);
    if (!answer) {
        co_return std::unexpected(std::string(unreachable_text));
    }
    auto reading = read_google_answer(**answer, user_information_limit);
    auto body = co_await std::move(reading);
    if (!body) {
        co_return std::unexpected(std::move(body.error()));
    }
    const std::uint16_t status = (*answer)->head().status;
    const auto parsed = json::parse(*body);
    if (status < 200 || status > 299 || !parsed || !parsed->is_object()) {
        co_return std::unexpected(std::string(no_account_named_text));
    }
    const auto email = parsed->find("email");
    // The order matters: the type must be known to be a string before get_ref, which throws on
    // another type.
    if (email == parsed->end() || !email->is_string() || email->get_ref<const std::string&>().empty()) {
        co_return std::unexpected(std::string(no_account_named_text));
    }
    co_return email->get<std::string>();
}

}  // namespace zuvo::app::google
