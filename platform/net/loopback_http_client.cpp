#include "platform/net/loopback_http_client.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <limits>
#include <optional>

#include "core/text/ascii_case.hpp"
#include "platform/net/http_reason_phrase.hpp"

namespace zuvo::platform::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Compared without regard to case. A caller's Host or Content-Length would stand beside the one
// request_text writes, and a Transfer-Encoding would contradict the counted body.
constexpr std::array<std::string_view, 4> framing_headers{"host", "content-length", "transfer-encoding",
                                                          "connection"};

bool is_framing_header(std::string_view name) {
    for (const std::string_view framing : framing_headers) {
        if (text::equals_ignoring_ascii_case(name, framing)) {
            return true;
        }
    }
    return false;
}

// The body length is counted here, so the body "hi" goes out after "content-length: 2" and a blank
// line. An empty body still announces 0.
std::string request_text(std::string_view host, std::string_view target,
                         const std::vector<HttpHeader>& headers, std::string_view body) {
    std::string text;
    text.reserve(256 + body.size());
    text.append("POST ").append(target).append(" HTTP/1.1\r\nhost: ").append(host).append("\r\n");
    for (const HttpHeader& header : headers) {
        if (is_framing_header(header.name)) {
            continue;
        }
        text.append(header.name).append(": ").append(header.value).append("\r\n");
    }
    text.append("content-length: ").append(std::to_string(body.size())).append("\r\n\r\n").append(body);
    return text;
}

// The head's fields are stored with 16-bit sizes, and the stock parser throws on a longer name or
// value; this one ends the reading with an error instead, as for any other unreadable head.
class AnswerParser final : public http::response_parser<http::string_body> {
public:
    // Beast's default limits on head and body are replaced: a head may take 1 MiB, and a body is
    // bounded only by the stream's time limit.
    AnswerParser() {
        body_limit(boost::none);
        header_limit(1024 * 1024);
    }

private:
    static constexpr std::size_t largest_field_part = std::numeric_limits<std::uint16_t>::max() - 2;

    // Setting the error makes the read of the head fail, so a name or value of 65534 bytes (the
    // largest allowed is 65535 - 2 = 65533) leaves the exchange without a status.
    void on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                       beast::error_code& error) override {
        if (name_text.size() > largest_field_part || value.size() > largest_field_part) {
            error = http::error::header_limit;
            return;
        }
        get().insert(name, name_text, value);
    }
};

// No status means that no final head was read. A status with body_complete false means that the
// body was cut off or, for 4xx and 5xx, left unread.
struct Exchange {
    std::optional<std::uint16_t> status;
    std::vector<HttpHeader> headers;
    bool body_complete = false;
    std::string body;
};

// The request is taken by value because the write buffer only points at it, so it must live in the
// coroutine's frame. The exchange is the caller's and must outlive the coroutine.
asio::awaitable<void> run_exchange(std::uint16_t port, std::string request, std::chrono::milliseconds limit,
                                   Exchange& exchange) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    // Set once and not renewed, so one deadline covers connecting, writing and both reads; when it
    // passes, the pending operation ends with an error.
    stream.expires_after(limit);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    beast::error_code error;
    // Every operation below writes its result into the same variable, so it has to be checked
    // before the next one starts.
    auto on_error = asio::redirect_error(asio::use_awaitable, error);
    co_await stream.async_connect(endpoint, on_error);
    if (error) {
        co_return;
    }
    co_await asio::async_write(stream, asio::buffer(request), on_error);
    if (error) {
        co_return;
    }
    // A read of the head may also take in the first bytes of what follows, so the same buffer must
    // serve every later read.
    beast::flat_buffer buffer;
    // An interim head (100 Continue and the like) is followed by the real one, on a fresh parser.
    std::optional<AnswerParser> parser;
    do {
        parser.emplace();
        co_await http::async_read_header(stream, buffer, *parser, on_error);
        if (error) {
            co_return;
        }
    } while (parser->get().result_int() / 100 == 1);
    const auto& head = parser->get();
    exchange.status = static_cast<std::uint16_t>(head.result_int());
    for (const auto& field : head) {
        exchange.headers.push_back(HttpHeader{std::string(field.name_string()), std::string(field.value())});
    }
    // post names only the code of such an answer, so its body is not waited for.
    if (*exchange.status >= 400 && *exchange.status <= 599) {
        co_return;
    }
    // Goes on with the parser that read the head. On failure the part of the body already read is
    // dropped with the parser.
    co_await http::async_read(stream, buffer, *parser, on_error);
    if (error) {
        co_return;
    }
    exchange.body = std::move(parser->get().body());
    exchange.body_complete = true;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, error);
}

}  // namespace

std::expected<LoopbackHttpClient, std::string> LoopbackHttpClient::create(
    const url::Url& endpoint, std::chrono::milliseconds total_timeout) {
    // The host is compared as text, so "localhost" is refused too.
    if (endpoint.scheme() != "http" || endpoint.hostname() != "127.0.0.1") {
        return std::unexpected(std::string("builder error"));
    }
    std::string target = endpoint.pathname();
    if (endpoint.query()) {
        target += "?" + *endpoint.query();
    }
    // A URL that gives no port number means 80, the default for http.
    return LoopbackHttpClient(endpoint.href(), endpoint.host(), std::move(target),
                              endpoint.port_number().value_or(80), total_timeout);
}

LoopbackHttpClient::LoopbackHttpClient(std::string url_text, std::string host, std::string target,
                                       std::uint16_t port, std::chrono::milliseconds total_timeout)
    : m_url_text(std::move(url_text)),
      m_host(std::move(host)),
      m_target(std::move(target)),
      m_port(port),
      m_total_timeout(total_timeout) {}

// Blocks the calling thread for up to the time limit, so it does not belong on a thread that must
// keep serving other work.
std::expected<LoopbackAnswer, std::string> LoopbackHttpClient::post(const std::vector<HttpHeader>& headers,
                                                                    std::string_view body) const {
    // Declared before the context so that it is destroyed after it: the coroutine holds a
    // reference to it.
    Exchange exchange;
    asio::io_context context(1);
    asio::co_spawn(
        context,
        run_exchange(m_port, request_text(m_host, m_target, headers, body), m_total_timeout, exchange),
        asio::detached);
    // Returns once the coroutine has ended, so the exchange can be read below without a lock.
    context.run();
    const std::string for_url = " for url (" + m_url_text + ")";
    if (!exchange.status) {
        return std::unexpected("error sending request" + for_url);
    }
    const std::uint16_t status = *exchange.status;
    // A 404 gives "HTTP status client error (404 Not Found) for url (...)". This must come before
    // the look at body_complete, which is false for these codes.
    if (status >= 400 && status <= 599) {
        const std::string kind = status < 500 ? "client" : "server";
        return std::unexpected("HTTP status " + kind + " error (" + std::to_string(status) + " " +
                               std::string(http_reason_phrase(status)) + ")" + for_url);
    }
    LoopbackAnswer answer{status, std::move(exchange.headers), std::move(exchange.body)};
    if (!exchange.body_complete) {
        answer.body = std::unexpected("error decoding response body" + for_url);
    }
    return answer;
}

}  // namespace zuvo::platform::net
