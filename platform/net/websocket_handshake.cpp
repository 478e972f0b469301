/*
 * Performs the client's side of the WebSocket upgrade on a stream whose TLS handshake is already
 * done. A random key goes out in the request, and the answer's header is checked against the value
 * computed from that same key. Failures come back as text, and success carries no value because
 * the stream and `buffer` stay with the caller, who goes on reading from both.
 */
#include "platform/net/websocket_handshake.hpp"

#include <openssl/evp.h>

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/text/base64.hpp"
#include "core/text/byte_view.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::platform::net {
namespace {

namespace http = boost::beast::http;

// The fixed string RFC 6455 has both sides append to the key; with another value no server's
// answer would match.
constexpr std::string_view websocket_key_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Far more than an upgrade answer needs; a server that sends more is not one to talk to.
constexpr std::uint32_t handshake_header_limit = 16 * 1024;

std::string declined_answer(const http::response_header<>& answer) {
    return "the server declined the WebSocket upgrade with HTTP " + std::to_string(answer.result_int());
}

std::expected<void, std::string> check_upgrade_answer(const http::response_header<>& answer,
                                                      std::string_view key) {
    // `Upgrade` is compared without regard to case, and `Connection` is searched as a list, so
    // "keep-alive, Upgrade" passes.
    if (answer.result() != http::status::switching_protocols ||
        !boost::beast::iequals(answer[http::field::upgrade], "websocket") ||
        !http::token_list(answer[http::field::connection]).exists("upgrade")) {
        return std::unexpected(declined_answer(answer));
    }
    if (answer[http::field::sec_websocket_accept] != websocket_accept_value(key)) {
        return std::unexpected(std::string("the server's WebSocket accept value does not match the key"));
    }
    if (answer.count(http::field::sec_websocket_extensions) != 0 ||
        answer.count(http::field::sec_websocket_protocol) != 0) {
        return std::unexpected(
            std::string("the server chose a WebSocket extension or subprotocol not asked for"));
    }
    return {};
}

}  // namespace

// Hashes the key as its base64 text, not the bytes it decodes to. The 20-byte SHA-1 digest becomes
// 28 characters.
std::string websocket_accept_value(std::string_view key) {
    const std::string keyed = std::string(key) + std::string(websocket_key_guid);
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(keyed.data(), keyed.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) {
        return {};
    }
    return text::base64_encode(std::span(digest.data(), size));
}

Task<std::expected<void, std::string>> open_websocket_handshake(
    asio::ssl::stream<asio::ip::tcp::socket>& stream, boost::beast::flat_buffer& buffer, std::string host,
    std::string target) {
    // A fresh nonce for each handshake ties the accept value to this request; its 16 bytes become
    // a 24-character key.
    std::array<std::uint8_t, 16> nonce{};
    if (!fill_random_bytes(nonce)) {
        co_return std::unexpected(std::string("no random bytes for the WebSocket key"));
    }
    const std::string key = text::base64_encode(nonce);

    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host);
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::sec_websocket_key, key);
    request.set(http::field::sec_websocket_version, "13");
    boost::system::error_code error;
    // Makes a failed operation set `error` instead of throwing from `co_await`. Both operations
    // share the variable, so it has to be checked after each one.
    auto token = asio::redirect_error(asio::use_awaitable, error);
    co_await http::async_write(stream, request, token);
    if (error) {
        co_return std::unexpected(error.message());
    }

    // Only the header is parsed, so the body of a refusal is not waited for.
    http::response_parser<http::empty_body> parser;
    parser.header_limit(handshake_header_limit);
    co_await http::async_read_header(stream, buffer, parser, token);
    if (error) {
        co_return std::unexpected(error.message());
    }
    co_return check_upgrade_answer(parser.get().base(), key);
}

}  // namespace zuvo::platform::net
