#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/ascii_case.hpp"

namespace zuvo::platform::net {

struct HttpHeader {
    std::string name;
    std::string value;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// A request body read piece by piece while it is sent, so that it never has to be in memory
// whole. Pulled on the client's transfer thread, one pull at a time.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;
    // The exact number of bytes the pieces add up to, announced as Content-Length.
    [[nodiscard]] virtual std::uint64_t length() const = 0;
    // The next piece; an empty one at the end. A failure ends the request before any answer.
    virtual std::expected<std::vector<std::byte>, std::string> pull() = 0;
};

struct HttpRequest {
    std::string method;
    std::string url;
    // Sent as given, after the ones the framing needs (Host, Content-Length) and, unless the
    // client leaves it out, the default "Accept: */*" when none is listed here.
    std::vector<HttpHeader> headers;
    // Absent and empty differ: an empty body is still sent, with Content-Length 0.
    std::optional<std::string> body;
    // Sent instead of `body` when set.
    std::shared_ptr<HttpBodySource> body_source{};
    // The limit for the whole request, instead of the client's `total_timeout`.
    std::optional<std::chrono::milliseconds> total_timeout{};
};

struct HttpResponseHead {
    std::uint16_t status = 0;
    // In the order they arrived, names as the server wrote them, values without surrounding blanks.
    std::vector<HttpHeader> headers;
    // The announced Content-Length, when there is one.
    std::optional<std::uint64_t> content_length;
};

// The value of the first header called `name` in any letter case, as header names compare.
inline std::optional<std::string_view> first_header_value(std::span<const HttpHeader> headers,
                                                          std::string_view name) {
    for (const HttpHeader& header : headers) {
        if (zuvo::text::equals_ignoring_ascii_case(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

enum class SinkDecision { Continue, Stop, Pause };

// Receives one answer as it streams in, on the client's transfer thread: the head once, then
// the body in chunks. Answering Stop ends the transfer at once; nothing more is read. Answering
// Pause to a body chunk leaves that chunk untaken and holds the transfer until `resume`, which
// offers the same chunk again (Pause is for body chunks only; for the head it means Continue).
class HttpResponseSink {
public:
    virtual ~HttpResponseSink() = default;
    virtual SinkDecision accept_head(const HttpResponseHead& head) = 0;
    virtual SinkDecision accept_body(std::span<const char> chunk) = 0;
};

enum class HttpTransferOutcome {
    // The whole body was delivered.
    Completed,
    // The sink asked to stop.
    StoppedBySink,
    // No answer head arrived: connection, TLS, time limit or protocol failure.
    FailedBeforeHead,
    // The head arrived but the body could not be read to its end (cut off, malformed, time limit).
    FailedDuringBody,
    Cancelled,
};

struct HttpTransferResult {
    HttpTransferOutcome outcome = HttpTransferOutcome::Completed;
    // The transport's own words, for diagnostics; never shown as the failure text.
    std::string detail;
};

// A host name and port that a client reaches only at the given addresses (IPv4 in dotted
// decimal, IPv6 in brackets), without resolving the name itself.
struct PinnedHost {
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string> addresses;
};

struct HttpClientOptions {
    // From the start of the transfer until the connection (TLS included) is established.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    // From the start of the transfer until the answer body has been read.
    std::chrono::milliseconds total_timeout{std::chrono::seconds(30)};
    // A PEM certificate authority trusted beside the system's store (for loopback test peers).
    std::optional<std::string> additional_certificate_authority_pem;
    // Each request on a connection of its own, closed after it. A reused connection that proves
    // closed before any answer byte makes libcurl send the request again by itself; with no
    // reuse, nothing is ever sent twice.
    bool fresh_connection_per_request = false;
    // How long a connection may have been idle in the cache and still carry a request; an older
    // one is closed instead of reused. Whole seconds, as libcurl counts them; its own default.
    std::chrono::seconds idle_connection_age{118};
    // Where the client connects for one host name, when set, so that addresses that were checked
    // are the ones used.
    std::optional<PinnedHost> pinned_host;
    // Whether a request that lists no Accept header gets "Accept: */*"; a peer that should see
    // only what the caller wrote turns it off.
    bool default_accept = true;
    // "HOST:PORT:ADDRESS:PORT" entries: a request to the first pair connects to the second
    // instead, while the URL, the Host header and the certificate check keep the first (loopback
    // test peers standing in for named hosts).
    std::vector<std::string> connect_to;
    // HTTP/1.1 only, offered alone in the TLS handshake, instead of letting libcurl settle on
    // HTTP/2 with a server that offers it.
    bool http_1_1_only = false;
    // The proxy the environment names (https_proxy, HTTPS_PROXY, all_proxy, no_proxy, NO_PROXY)
    // instead of none; only a client made for requests that must go where the user's network
    // sends them turns it on.
    bool environment_proxy = false;
};

using TransferId = std::uint64_t;

// An HTTPS client for the life of the program. One transfer thread drives every request
// through one connection cache, so connections to a host are reused. It follows no redirects,
// uses no proxy (whatever the environment says, unless its options ask for it), asks for no compression and
// checks TLS against the system's certificate store. Request bodies and header values are wiped once a
// transfer ends, as they may hold passwords and tokens. Safe to use from any thread.
class HttpClient {
public:
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientOptions options);

    virtual ~HttpClient() = default;

    // Starts a transfer. The sink and then `finished` (exactly once) are called on the transfer
    // thread; keep them short. The sink is held until `finished` has run.
    virtual TransferId start(HttpRequest request, std::shared_ptr<HttpResponseSink> sink,
                             std::function<void(HttpTransferResult)> finished) = 0;

    // Ends a transfer early; its `finished` is called with Cancelled unless it already ended.
    virtual void cancel(TransferId transfer) = 0;

    // Lets a transfer that its sink paused go on; nothing for one that is not paused or has ended.
    virtual void resume(TransferId transfer) = 0;

    // Connections opened so far (a reused connection is not counted again).
    virtual std::uint64_t connections_opened() const = 0;
};

}  // namespace zuvo::platform::net
