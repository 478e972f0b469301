/*
 * Serves an MCP endpoint over loopback HTTP. The server task accepts connections and gives each
 * its own task, which reads one request, passes its head and body through the gate, and forwards
 * an admitted body to the page as a numbered event. It then waits for the reply slot, writes the
 * answer and closes. The connections share the endpoint's session state, waiting requests and
 * cancel signal. Cancelling that signal ends the accept loop and the open connections, after which
 * the server task unregisters the endpoint.
 */
#include "app/plugin_host/host_mcp_http.hpp"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "app/records/plugin_host_results.hpp"
#include "core/text/utf8.hpp"
#include "platform/counting_semaphore.hpp"

namespace zuvo::app::plugin_host {
namespace {

namespace http = boost::beast::http;
using platform::net::LoopbackConnection;
using Connection = std::shared_ptr<LoopbackConnection>;

constexpr int status_bad_request = 400;
constexpr int status_not_found = 404;
constexpr int status_unavailable = 503;

// What to write back to the client, plus what to do with the endpoint afterwards. Only the status
// is required; the defaults give an empty body, no session header and an endpoint that stays.
struct McpAnswer {
    explicit McpAnswer(int status, std::string body = {}, bool session_header = false,
                       bool closes_endpoint = false)
        : status(status),
          body(std::move(body)),
          session_header(session_header),
          closes_endpoint(closes_endpoint) {}

    int status;
    std::string body;
    // Makes written_answer send the endpoint's session id, which the client needs for its later
    // messages.
    bool session_header;
    // Once answered, the endpoint closes.
    bool closes_endpoint;
};

std::string_view reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case status_bad_request:
            return "Bad Request";
        case status_not_found:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        // Covers 503, and would also label a status that has no case above, so a new status needs
        // its own case.
        default:
            return "Service Unavailable";
    }
}

std::string written_answer(const McpAnswer& answer, const McpEndpoint& endpoint) {
    // Each connection carries one request, hence Connection: close on every answer.
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                       std::string(reason_of(answer.status)) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    if (answer.status == 200) {
        text += "Content-Type: application/json\r\n";
    }
    // HTTP requires a 405 to name the methods that are allowed.
    if (answer.status == 405) {
        text += "Allow: POST\r\n";
    }
    if (answer.session_header) {
        text += "mcp-session-id: " + endpoint.session_id + "\r\n";
    }
    // Sent for an empty body too, as 0, so the client knows where the answer ends.
    text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    text += answer.body;
    return text;
}

platform::Task<void> send_answer(LoopbackConnection& connection, const McpAnswer& answer,
                                 const McpEndpoint& endpoint) {
    // Kept in a local because the write suspends and reads from this memory until it ends.
    const std::string text = written_answer(answer, endpoint);
    co_await connection.write_all(std::span(text.data(), text.size()));
}

using RequestParser = http::request_parser<http::string_body>;

// Feeds the parser until it has what `done` asks for; false when the connection ended or the
// bytes are not a request it can read.
platform::Task<bool> parse_until(LoopbackConnection& connection, RequestParser& parser, std::string& unread,
                                 bool (*done)(const RequestParser&)) {
    std::array<char, mcp_head_buffer> buffer{};
    // `unread` belongs to the caller and outlives this call. If one read brings the head and 100
    // bytes of body, the head call stops once the head is done and leaves the rest there, and the
    // body call parses it before reading more.
    while (!done(parser)) {
        if (!unread.empty()) {
            boost::beast::error_code error;
            const std::size_t used = parser.put(boost::asio::buffer(unread), error);
            unread.erase(0, used);
            // need_more is no failure: the parser leaves an incomplete piece in `unread`, and the
            // next read appends to it.
            if (error && error != http::error::need_more) {
                co_return false;
            }
            if (done(parser)) {
                break;
            }
            // The parser made progress and bytes are left, so they are offered again before
            // waiting on the socket. With nothing used, more input is needed first.
            if (used != 0 && !unread.empty()) {
                continue;
            }
        }
        auto read = co_await connection.read_some(buffer);
        if (!read || *read == 0) {
            if (read && *read == 0) {
                // The client ended its side. The parser is told, and the request counts only if it
                // is complete by then.
                boost::beast::error_code error;
                parser.put_eof(error);
                co_return !error && done(parser);
            }
            co_return false;
        }
        unread.append(buffer.data(), *read);
    }
    co_return true;
}

// Copies the strings out, so the head stays valid while the parser goes on to the body. Repeated
// header fields are all kept.
McpRequestHead head_of(const RequestParser& parser) {
    const auto& request = parser.get();
    McpRequestHead head{std::string(request.method_string()), std::string(request.target()), {}};
    for (const auto& field : request) {
        head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return head;
}

// Ends when the client goes away, so that a request it no longer waits for is released.
platform::Task<void> watch_for_disconnect(Connection connection, platform::CancelSignal gone) {
    // The bytes read are dropped, since a connection has just one request. Holding the shared
    // connection keeps it alive for the pending read, and the close in connection_task ends the
    // loop as well.
    std::array<char, 512> buffer{};
    while (true) {
        auto read = co_await connection->read_some(buffer);
        if (!read || *read == 0) {
            break;
        }
    }
    gone.cancel();
}

// Keeps request `n` in the waiting map only while its handler runs, and gives an unshared
// session back when its initialize ends without opening it.
struct PendingRequest {
    PendingRequest(McpEndpoint& endpoint, std::uint64_t number, bool initialize)
        : endpoint(endpoint), number(number), initialize(initialize) {}

    // A reference, so the endpoint must outlive this guard; connection_task holds it by shared
    // pointer.
    McpEndpoint& endpoint;
    std::uint64_t number;
    bool initialize;
    // Set by forward_to_page once the state is Established, which tells the destructor to leave
    // the session alone.
    bool opened = false;

    // A copy would run the destructor's release a second time.
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    ~PendingRequest() {
        // After a reply the request has already been taken by host_mcp_send_reply; this covers the
        // other exits, such as a client that left.
        endpoint.take_request(number);
        if (initialize && !opened && !endpoint.shared_session) {
            // Goes back to None only from Initializing, so that a later initialize is admitted
            // again instead of closing the endpoint.
            McpSession expected = McpSession::Initializing;
            endpoint.session.compare_exchange_strong(expected, McpSession::None);
        }
    }
};

platform::Task<std::optional<McpAnswer>> forward_to_page(const Connection& connection, McpEndpoint& endpoint,
                                                         std::string body, McpAdmission admission,
                                                         platform::Clock& clock) {
    // The slot is registered before the event is sent, because the page may reply as soon as it
    // has the number. The guard follows at once, so each exit below releases the request.
    auto [number, slot] = endpoint.register_request();
    PendingRequest pending{endpoint, number, admission == McpAdmission::Initialize};
    endpoint.on_event.send(
        json::WrittenJson(records::encode_mcp_event(records::McpMessage{number, std::move(body)})));
    // With the channel closed no page is there to reply, so waiting would be pointless: the client
    // gets 503 and the endpoint closes.
    if (!endpoint.on_event.backlog().open) {
        co_return McpAnswer(status_unavailable, {}, false, true);
    }
    platform::CancelSignal gone;
    // Runs on the connection's own strand beside the wait below, and raises `gone` when the client
    // disconnects.
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, watch_for_disconnect(connection, gone),
                          boost::asio::detached);
    // The page has no time limit. The wait ends with the slot's result or with `gone`, and
    // cancelling the endpoint ends it from outside, through connection_task.
    auto replied =
        co_await platform::run_until(slot->wait(), gone, clock, platform::Clock::time_point::max());
    // The result is nested. An empty outer level means the client left, an empty second level that
    // the slot ended without a reply, and an empty third level that the page replied without a
    // body.
    if (!replied) {
        co_return std::nullopt;
    }
    if (!*replied) {
        co_return McpAnswer(status_unavailable);
    }
    if (!**replied) {
        co_return McpAnswer(202, {}, admission == McpAdmission::SessionMessage);
    }
    McpAnswer answer(200, std::move(***replied), admission == McpAdmission::SessionMessage);
    // The state is stored before the answer goes out, so the client's next message, sent with the
    // id from this header, is already admitted. An answer without a usable result is still passed
    // on as 200, but opens nothing.
    if (pending.initialize && host_mcp_opens_session(answer.body)) {
        endpoint.session.store(McpSession::Established);
        pending.opened = true;
        answer.session_header = true;
    }
    co_return answer;
}

// The answer to the connection's one request; none when the client left before it.
platform::Task<std::optional<McpAnswer>> host_mcp_handle_request(const Connection& connection,
                                                                 McpEndpoint& endpoint,
                                                                 platform::Clock& clock) {
    RequestParser parser;
    parser.header_limit(mcp_head_buffer);
    // A declared length is the gate's to judge (413), so the parser takes any until the head is read.
    parser.body_limit(boost::none);
    // Shared by both parsing steps, as reading the head may also bring in part of the body.
    std::string unread;
    // The default signal is never raised here, so just the 5 seconds bound the head; the
    // endpoint's cancellation acts one level up. Running out of time gives 400, like a malformed
    // head.
    auto head_read = co_await platform::run_until(
        parse_until(*connection, parser, unread,
                    [](const RequestParser& read) { return read.is_header_done(); }),
        platform::CancelSignal(), clock, clock.now() + mcp_head_time_limit);
    if (!head_read || !*head_read) {
        co_return McpAnswer(status_bad_request);
    }
    const auto in_session =
        host_mcp_check_request(head_of(parser), {endpoint.address, endpoint.token, endpoint.session_id});
    if (!in_session) {
        co_return McpAnswer(in_session.error());
    }
    // Set before the body is read, for bodies sent in chunks, which declare no total length for
    // the gate to judge. One that grows past 4 MiB fails in the parser and gets 400, not 413.
    parser.body_limit(mcp_body_limit);
    // A fresh limit of 30 seconds, counted from here and not from the start of the connection.
    auto body_read = co_await platform::run_until(
        parse_until(*connection, parser, unread, [](const RequestParser& read) { return read.is_done(); }),
        platform::CancelSignal(), clock, clock.now() + mcp_body_time_limit);
    if (!body_read || !*body_read) {
        co_return McpAnswer(status_bad_request);
    }
    std::string body = std::move(parser.get().body());
    // The session rule expects valid UTF-8, and the body goes on to the page inside a JSON event.
    if (!text::is_valid_utf8(body)) {
        co_return McpAnswer(status_bad_request);
    }
    const McpAdmission admission =
        host_mcp_method_status(*in_session, body, endpoint.session, endpoint.shared_session);
    // Both are 404 to the client; the flag alone makes the second one close the endpoint.
    if (admission == McpAdmission::Refused || admission == McpAdmission::CloseEndpoint) {
        co_return McpAnswer(status_not_found, {}, false, admission == McpAdmission::CloseEndpoint);
    }
    co_return co_await forward_to_page(connection, endpoint, std::move(body), admission, clock);
}

platform::Task<void> serve_connection(Connection connection, std::shared_ptr<McpEndpoint> endpoint,
                                      platform::Clock& clock) {
    auto answer = co_await host_mcp_handle_request(connection, *endpoint, clock);
    if (!answer) {
        co_return;
    }
    // The answer is written before the endpoint is cancelled, because that signal also ends this
    // very task and could cut the write short.
    co_await send_answer(*connection, *answer, *endpoint);
    if (answer->closes_endpoint) {
        endpoint->cancel.cancel();
    }
}

// Holds its permit until the connection ends.
platform::Task<void> connection_task(Connection connection, [[maybe_unused]] platform::SemaphorePermit permit,
                                     std::shared_ptr<McpEndpoint> endpoint, platform::Clock& clock) {
    try {
        // Raced against the endpoint's signal with no deadline, so closing the endpoint also ends
        // requests that still wait for the page.
        co_await platform::run_until(serve_connection(connection, endpoint, clock), endpoint->cancel, clock,
                                     platform::Clock::time_point::max());
    } catch (const std::exception&) {
        // A connection that fails ends alone; the endpoint goes on.
    }
    // Outside the try, so it runs after success, cancellation and failure alike, and it releases
    // the watcher's pending read.
    connection->close();
}

// Awaitable results of a race must have an empty state.
platform::Task<std::optional<platform::SemaphorePermit>> take_permit(
    const platform::CountingSemaphore& permits) {
    co_return co_await permits.take();
}

// An empty result means that this accept failed, which the caller can tell from an empty race,
// meaning the endpoint was cancelled.
platform::Task<std::optional<LoopbackConnection>> accept_one(platform::net::LoopbackListener& listener,
                                                             boost::asio::any_io_executor strand) {
    auto accepted = co_await listener.accept(std::move(strand));
    if (!accepted) {
        co_return std::nullopt;
    }
    co_return std::move(*accepted);
}

platform::Task<void> server_task(std::shared_ptr<HostMcpServers> servers, std::uint64_t handle,
                                 std::shared_ptr<McpEndpoint> endpoint,
                                 platform::net::LoopbackListener listener, platform::Clock& clock) {
    const platform::CountingSemaphore permits(mcp_connection_limit);
    const auto executor = co_await boost::asio::this_coro::executor;
    const auto forever = platform::Clock::time_point::max();
    while (!endpoint->cancel.is_cancelled()) {
        // The permit is taken before accepting, so with 32 connections open the next one is not
        // accepted until one of them ends.
        auto permit = co_await platform::run_until(take_permit(permits), endpoint->cancel, clock, forever);
        if (!permit) {
            break;
        }
        // One strand per connection keeps its handler and its disconnect watcher from running at
        // the same time, while separate connections can run in parallel.
        const boost::asio::any_io_executor strand = boost::asio::make_strand(executor);
        auto accepted =
            co_await platform::run_until(accept_one(listener, strand), endpoint->cancel, clock, forever);
        if (!accepted) {
            break;
        }
        if (!*accepted) {
            // Keeps a lasting accept failure from spinning the loop. The unused permit is given
            // back at the end of this round.
            co_await platform::run_until(clock.wait_for(mcp_accept_pause), endpoint->cancel, clock, forever);
            continue;
        }
        boost::asio::co_spawn(strand,
                              connection_task(std::make_shared<LoopbackConnection>(std::move(**accepted)),
                                              std::move(**permit), endpoint, clock),
                              boost::asio::detached);
    }
    // The handle goes first, so that new replies no longer find the endpoint while the waiting
    // requests are released. The page then hears that it closed.
    servers->remove(handle);
    endpoint->release_all();
    endpoint->on_event.send(json::WrittenJson(records::encode_mcp_event(records::McpClosed{})));
    listener.close();
}

}  // namespace

// The task owns the listener and shares the endpoint and registry, but holds the clock by
// reference, so the clock must outlive the server and its connections.
void host_mcp_serve(const boost::asio::any_io_executor& executor, std::shared_ptr<HostMcpServers> servers,
                    std::uint64_t handle, std::shared_ptr<McpEndpoint> endpoint,
                    platform::net::LoopbackListener listener, platform::Clock& clock) {
    boost::asio::co_spawn(
        executor, server_task(std::move(servers), handle, std::move(endpoint), std::move(listener), clock),
        boost::asio::detached);
}

}  // namespace zuvo::app::plugin_host
