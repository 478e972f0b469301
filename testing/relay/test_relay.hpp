#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/http_client.hpp"
#include "testing/relay/audio_script.hpp"
#include "testing/relay/relay_websocket.hpp"
#include "testing/relay/test_certificates.hpp"

namespace zuvo::testing {

using platform::net::HttpHeader;

// One request as the relay received it.
struct RecordedRequest {
    std::string method;
    // The request target as sent: path and query.
    std::string target;
    // Every header in arrival order, names as the client wrote them.
    std::vector<HttpHeader> headers;
    std::string body;
    // Which accepted connection carried it, counting from 1.
    std::size_t connection = 0;
    // The HTTP version of the request line, as major * 10 + minor (11 for HTTP/1.1).
    unsigned version = 0;
    // The application protocols the client offered in its connection's TLS handshake (ALPN), in
    // its order; the relay accepts none of them and speaks HTTP/1.1.
    std::vector<std::string> offered_protocols;

    // The first value of a header, any letter case of its name.
    std::optional<std::string> header(std::string_view name) const;
};

// What the relay answers to one request. Start from one of the named forms and adjust fields.
struct ScriptedReply {
    enum class Framing {
        // Content-Length: the body's size, or `declared_length` when set.
        ContentLength,
        // Transfer-Encoding: chunked, in chunks of `chunk_size` bytes.
        Chunked,
    };
    enum class Behaviour {
        Answer,
        // Reads the request and then sends nothing at all until the relay stops.
        NeverAnswer,
        // Sends the head and the first `body_bytes_sent` bytes of the body, then nothing more
        // until the relay stops.
        StallAfterHead,
        // Sends the head and the first `body_bytes_sent` bytes of the body, then closes.
        CloseMidway,
        // Reads the request and closes the connection without sending a byte.
        CloseWithoutAnswer,
        // Sends the head and the first `body_bytes_sent` bytes of the body, then the rest once
        // the test calls `release_held_replies` (at once when it already has); framed by
        // Content-Length only.
        HoldMidway,
    };

    // A body made as it is sent, never held whole: `length` bytes that repeat `pattern`.
    struct GeneratedBody {
        std::uint64_t length = 0;
        std::string pattern;
    };

    std::uint16_t status = 200;
    // Sent as given, after the status line; framing headers are added unless listed here.
    std::vector<HttpHeader> headers;
    // Raw bytes: anything, UTF-8 or not.
    std::string body;
    Framing framing = Framing::ContentLength;
    std::size_t chunk_size = 16'384;
    std::optional<std::uint64_t> declared_length;
    Behaviour behaviour = Behaviour::Answer;
    std::size_t body_bytes_sent = 0;
    // In place of `body`, for a complete answer framed by Content-Length.
    std::optional<GeneratedBody> generated;

    // A complete answer with the given status, body and (when not empty) Content-Type.
    static ScriptedReply with_body(std::uint16_t status, std::string body,
                                   std::string content_type = "application/json");
    // A complete answer of `length` bytes repeating `pattern` (not empty), streamed as it is made.
    static ScriptedReply generated_body(std::uint64_t length, std::string pattern, std::string content_type);
    // A complete chunked answer (no Content-Length).
    static ScriptedReply chunked(std::uint16_t status, std::string body, std::size_t chunk_size = 16'384);
    // Announces the whole body's length, sends `sent` bytes of it and closes the connection.
    static ScriptedReply cut_midway(std::string body, std::size_t sent);
    // Announces `declared` bytes with Content-Length; sends the given body after it.
    static ScriptedReply declaring_length(std::uint64_t declared, std::string body);
    // A redirect to `location` with an empty body.
    static ScriptedReply redirect(std::uint16_t status, std::string location);
    // Keeps the connection open and never sends an answer head.
    static ScriptedReply never_answer();
    // Sends a head announcing the body, then `sent` bytes of it, then stalls.
    static ScriptedReply stall_after_head(std::string body, std::size_t sent);
    // Reads the request, then closes the connection without answering.
    static ScriptedReply close_without_answer();
    // Sends a head and `sent` bytes of the body, the rest once the test releases held replies.
    static ScriptedReply hold_midway(std::string body, std::size_t sent);
};

// Answers a request for which no reply is queued; a stand-in of a whole service plugs in here.
using RelayResponder = std::function<ScriptedReply(const RecordedRequest&)>;

// A loopback HTTPS relay for tests: it listens on 127.0.0.1 at a random port behind a
// certificate authority made for this run (give `certificate_authority_pem()` to the client;
// nothing is installed anywhere), records every request, and answers each one with the next
// scripted reply, or with the default reply when none is queued. Connections are kept alive.
// Its own thread serves every connection; all members are safe to call from any thread.
class TestRelay {
public:
    // `further_host_names` are named in its certificate beside 127.0.0.1 and localhost, for a
    // client that connects them to this listener.
    static std::expected<std::unique_ptr<TestRelay>, std::string> start(
        const std::vector<std::string>& further_host_names = {});
    // Behind certificates the caller made, so that several peers share one authority.
    static std::expected<std::unique_ptr<TestRelay>, std::string> start(const TestCertificates& certificates);
    // What the relay's TLS server offers, when not OpenSSL's defaults: the highest version, the
    // TLS 1.2 cipher list, and the key-exchange groups, each in OpenSSL's own words.
    struct TlsOffer {
        bool tls12_only = false;
        std::optional<std::string> tls12_ciphers;
        std::optional<std::string> groups;
    };
    static std::expected<std::unique_ptr<TestRelay>, std::string> start(const TestCertificates& certificates,
                                                                        const TlsOffer& offer);
    // On `port` of 127.0.0.1 (0: a free one), as a demo that keeps its addresses does.
    static std::expected<std::unique_ptr<TestRelay>, std::string> start(const TestCertificates& certificates,
                                                                        const TlsOffer& offer,
                                                                        std::uint16_t port);
    ~TestRelay();

    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    // "https://127.0.0.1:<port>/".
    std::string origin() const;
    // "wss://127.0.0.1:<port>/": the relay's NIP-01 socket on the same listener.
    std::string websocket_url() const;
    // The origin joined with a path that starts with "/".
    std::string url(std::string_view path_and_query) const;
    std::uint16_t port() const;
    const std::string& certificate_authority_pem() const;
    // The server certificate the relay presents (signed by that authority).
    const std::string& server_certificate_pem() const;

    // Queues a reply for the next request not yet answered.
    void enqueue(ScriptedReply reply);
    // Queues a reply for the next request whose target (path and query) is exactly `target`;
    // such replies are taken before the general queue.
    void enqueue_for(std::string target, ScriptedReply reply);
    // The reply used when the queue is empty; initially 200 with the body "{}".
    void set_default_reply(ScriptedReply reply);
    // Answers in place of the default reply while set; queued replies still come first. It is
    // called on the relay's thread, one request at a time.
    void set_responder(RelayResponder responder);
    // While set, new connections are accepted but the TLS handshake is never answered, so the
    // client's connection stage cannot finish.
    void stall_handshakes(bool stall);
    // While down, the relay is as if stopped: its connections are cut and new ones closed at once.
    // Its store and its port stay for when it is up again.
    void set_down(bool down);
    // Lets every held reply, waiting or still to come, send the rest of its body.
    void release_held_replies();

    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests have arrived or `timeout` has passed, and gives
    // the requests received by then.
    std::vector<RecordedRequest> wait_for_requests(std::size_t count,
                                                   std::chrono::milliseconds timeout) const;
    std::size_t connections_accepted() const;

    // The relay's NIP-01 side. A WebSocket upgrade to any target but a huddle's audio speaks
    // NIP-01: REQ, CLOSE, EVENT (checked and answered with OK) and AUTH (NIP-42). Events come in
    // over the socket, through `publish`, and through POST "/events" when the relay's answer to
    // it is a success; each is checked (id and signature), stored and delivered to the open
    // subscriptions it matches. A body that is not a valid signed event is answered as scripted
    // and stored nowhere.
    std::expected<void, std::string> publish(nlohmann::json event);
    // The same for a responder, which runs on the relay's thread already.
    std::expected<void, std::string> accept_on_relay_thread(const nlohmann::json& event);
    std::vector<nlohmann::json> stored_events() const;
    // The stored events that match any of the filters, as a REQ would answer them.
    std::vector<nlohmann::json> query(const std::vector<nlohmann::json>& filters) const;
    // Waits until at least `count` subscriptions are open on all connections together.
    bool wait_for_subscriptions(std::size_t count, std::chrono::milliseconds timeout) const;
    // While set, a connection must authenticate (NIP-42) before it may subscribe or publish, as a
    // relay whose groups only members read.
    void require_authentication(bool required);
    // The next publish, over HTTP or the socket, is refused: a socket EVENT is answered
    // ["OK", id, false, "blocked: <reason>"]; POST "/events" with 403 and the receipt
    // {"event_id", "accepted": false, "message": "blocked: <reason>"}. Taken once. With a kind,
    // only the next event of that kind is refused, whatever else is published meanwhile.
    void refuse_next_publish(std::string reason, std::optional<std::uint64_t> kind = std::nullopt);
    // The next REQ with a filter that has "until" (a page of older events) is answered
    // ["CLOSED", id, "error: <reason>"]. Taken once.
    void refuse_next_older_page(std::string reason);

    // Huddle audio connections: a WebSocket upgrade to "/huddle/<room>/audio" on this listener
    // takes the next queued script (none: refused with 404).
    void enqueue_audio(AudioScript script);
    // A text for the audio connection whose script follows the feed.
    void feed_audio(std::string text);
    std::vector<AudioConnectionRecord> audio_connections() const;
    bool wait_for_audio(const std::function<bool(const std::vector<AudioConnectionRecord>&)>& done,
                        std::chrono::milliseconds timeout) const;

    // Every other WebSocket upgrade on this listener goes to the peer while one is set (none:
    // answered as a plain request).
    void set_websocket_peer(RelayWebSocketPeer peer);
    // Runs `work` on the relay's thread, beside the connections it serves.
    void post(std::function<void()> work);

    class Server;

private:
    explicit TestRelay(std::unique_ptr<Server> server);
    std::unique_ptr<Server> m_server;
};

}  // namespace zuvo::testing
