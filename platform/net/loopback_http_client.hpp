#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.hpp"
#include "platform/net/http_client.hpp"

namespace zuvo::platform::net {

// What came back for one POST whose status was not an error: the head, then the body or the
// failure of reading it, so that a caller can keep what the head said either way.
struct LoopbackAnswer {
    std::uint16_t status = 0;
    // In the order they arrived, names as the server wrote them.
    std::vector<HttpHeader> headers;
    std::expected<std::string, std::string> body;
};

// An HTTP/1.1 client for an endpoint of this machine only: plain TCP to 127.0.0.1, no proxy, no
// redirect followed (a 3xx answer is handed back like a 2xx one), one connection per request, and
// one time limit for each whole request, from connecting until the body is read. It sends the
// caller's headers exactly, in the caller's order, with only `Host` before them and
// `Content-Length` after them: no default `Accept`, no `Expect`, no chunked body.
class LoopbackHttpClient {
public:
    // Refuses with "builder error" an endpoint that is not http to 127.0.0.1.
    static std::expected<LoopbackHttpClient, std::string> create(
        const url::Url& endpoint, std::chrono::milliseconds total_timeout = std::chrono::seconds(60));

    // POSTs the body to the endpoint. A caller's header named Host, Content-Length,
    // Transfer-Encoding or Connection (in any case) is not sent: the framing is the client's own.
    // Failures: "error sending request for url (<url>)" when no answer head arrives, "HTTP status
    // client error (<status>) for url (<url>)" for 4xx and "HTTP status server error ..." for
    // 5xx, <status> being the code and the registered reason phrase; a body that cannot be read
    // to its end gives "error decoding response body for url (<url>)" in `body`.
    std::expected<LoopbackAnswer, std::string> post(const std::vector<HttpHeader>& headers,
                                                    std::string_view body) const;

    // The endpoint as the URL parser writes it.
    [[nodiscard]] const std::string& url_text() const { return m_url_text; }

private:
    LoopbackHttpClient(std::string url_text, std::string host, std::string target, std::uint16_t port,
                       std::chrono::milliseconds total_timeout);

    std::string m_url_text;
    std::string m_host;
    std::string m_target;
    std::uint16_t m_port;
    std::chrono::milliseconds m_total_timeout;
};

}  // namespace zuvo::platform::net
