/*
 * Plays an MCP server on a real loopback socket, so a client can be given correct, scripted or
 * broken answers. start() opens the listener and the constructor launches serve(), which reads one
 * request at a time and passes it to answer(). There the request is checked against token, headers
 * and session, a reply is built, and the fault set by the test may alter or replace it. Tests
 * change the script and read the log while that thread runs, so m_mutex guards both, along with
 * the session flags.
 */
#include "testing/mcp_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/text/ascii_case.hpp"
#include "core/text/base64.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::testing {
namespace {

constexpr std::size_t largest_body = 4'194'304;

// 32 bytes become 43 characters of unpadded Base64. The URL-safe alphabet keeps them to letters,
// digits, '-' and '_', so the secret can go into a header unchanged.
std::string random_secret() {
    std::random_device device;
    std::vector<std::uint8_t> bytes(32);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(device());
    }
    return text::base64_encode(bytes, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
}

// Bytes from 0x80 up fail whether char is signed or not, so any non-ASCII text is refused. An
// empty value passes.
bool is_printable(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The first match wins when a header is repeated. The pointer leads into received.headers, so it
// holds only while that vector is unchanged; null means the header is absent.
const std::string* header(const McpReceived& received, std::string_view name) {
    for (const auto& [key, value] : received.headers) {
        if (text::equals_ignoring_ascii_case(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The head's request line and headers; false when it is no HTTP request.
bool parse_head(std::string_view head, McpReceived& received) {
    const std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    // In "GET /mcp HTTP/1.1" the spaces are at 3 and 8, so the target is the 4 characters from
    // position 4. Without any space, first_space + 1 wraps to 0 and the second search fails too.
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
        return false;
    }
    received.method = std::string(request_line.substr(0, first_space));
    received.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t at = line_end + 2;
    while (at < head.size()) {
        const std::size_t end = head.find("\r\n", at);
        const std::string_view line = head.substr(at, end - at);
        at = end == std::string_view::npos ? head.size() : end + 2;
        if (line.empty()) {
            break;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            received.headers.emplace_back(std::string(line.substr(0, colon)),
                                          trimmed(line.substr(colon + 1)));
        }
    }
    return true;
}

std::string_view reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        default:
            return "Internal Server Error";
    }
}

// send() may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a peer
// that has gone into an error return, where SIGPIPE could end the test process; the remaining
// bytes are then dropped.
void send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Starts as a 404, so a check in answer() refuses a request just by returning early.
struct Answer {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Fewer body bytes than announced, then the connection ends.
    bool cut = false;
};

std::string answer_text(const Answer& answer) {
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                       std::string(reason(answer.status)) + "\r\ncache-control: no-store\r\n";
    for (const auto& [name, value] : answer.headers) {
        text += name + ": " + value + "\r\n";
    }
    // The length is that of the whole body even when cut is set: a 9-byte body is announced as 9
    // and only 4 bytes follow.
    text += "content-length: " + std::to_string(answer.body.size()) + "\r\nconnection: close\r\n\r\n";
    text += answer.cut ? answer.body.substr(0, answer.body.size() / 2) : answer.body;
    return text;
}

}  // namespace

std::expected<std::unique_ptr<McpEndpoint>, std::string> McpEndpoint::start(bool shared_session) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname() writes
    // back into address. After listen(), clients can already connect and wait in the queue until
    // the thread accepts them.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(std::string("listen: ") + std::strerror(errno));
    }
    return std::unique_ptr<McpEndpoint>(new McpEndpoint(listener, ntohs(address.sin_port), shared_session));
}

// m_thread is declared last, so serve() starts only after every other member it uses is built. The
// endpoint owns the listener from here on.
McpEndpoint::McpEndpoint(int listener, std::uint16_t port, bool shared_session)
    : m_listener(listener),
      m_port(port),
      m_shared_session(shared_session),
      m_token(random_secret()),
      m_session_id(random_secret()),
      m_thread([this] { serve(); }) {}

McpEndpoint::~McpEndpoint() {
    {
        // Setting the flag under the mutex keeps a stalled answer() from testing it, missing the
        // notification and sleeping on.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // This ends a stalled answer, and the shutdown makes a blocked accept4() fail so that serve()
    // returns. The descriptor is closed after the join, since its number could otherwise be reused
    // while the thread still accepts on it.
    m_stopped.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::string McpEndpoint::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/mcp";
}

void McpEndpoint::set_tools(nlohmann::json tools) {
    std::lock_guard lock(m_mutex);
    m_tools = std::move(tools);
}

void McpEndpoint::set_call_result(std::string tool, nlohmann::json result) {
    std::lock_guard lock(m_mutex);
    m_call_results[std::move(tool)] = std::move(result);
}

// Looked up before the built-in methods, so it can also give a notification a body and a 200. For
// initialize, only a body with a non-null result establishes the session.
void McpEndpoint::set_raw_reply(std::string method, std::string body) {
    std::lock_guard lock(m_mutex);
    m_raw_replies[std::move(method)] = std::move(body);
}

// A request already held by Stall is not released by a later fault: that wait ends at destruction,
// and no other connection is served until then.
void McpEndpoint::set_fault(McpFault fault) {
    std::lock_guard lock(m_mutex);
    m_fault = fault;
}

void McpEndpoint::set_withhold_session(bool withhold) {
    std::lock_guard lock(m_mutex);
    m_withhold_session = withhold;
}

std::vector<McpReceived> McpEndpoint::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Parses a copy of the log, so the mutex is not held meanwhile. A body without a string method
// yields an empty entry, which keeps positions equal to those in requests().
std::vector<std::string> McpEndpoint::methods() const {
    std::vector<std::string> methods;
    for (const McpReceived& received : requests()) {
        const auto body = nlohmann::json::parse(received.body, nullptr, false);
        methods.push_back(body.is_object() && body.contains("method") && body["method"].is_string()
                              ? body["method"].get<std::string>()
                              : std::string());
    }
    return methods;
}

void McpEndpoint::serve() {
    while (!m_stopping) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (m_stopping || errno != EINTR) {
                return;
            }
            continue;
        }
        McpReceived received;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        // The blank line may arrive split over two reads, so the search covers all bytes so far.
        // If the peer closes first, head_end stays npos and the connection ends without an answer
        // or a log entry.
        while ((head_end = received.raw.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            received.raw.append(buffer, static_cast<std::size_t>(count));
        }
        // The 2 keeps the line break after the last header line, so parse_head() finds one even
        // without headers: "GET / HTTP/1.1" has head_end 14 and is passed as 16 bytes.
        if (head_end != std::string::npos &&
            parse_head(std::string_view(received.raw).substr(0, head_end + 2), received)) {
            const std::string* length = header(received, "content-length");
            const std::size_t wanted =
                length == nullptr ? 0 : std::min<std::size_t>(std::stoull(*length), largest_body);
            // The 4 is the length of the blank line's "\r\n\r\n". Some of the body may have come
            // with the head, so only the remainder is awaited; a peer that stops early is still
            // answered on what arrived.
            while (received.raw.size() - head_end - 4 < wanted) {
                const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
                if (count <= 0) {
                    break;
                }
                received.raw.append(buffer, static_cast<std::size_t>(count));
            }
            received.body = received.raw.substr(head_end + 4);
            answer(connection, received);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}

void McpEndpoint::answer(int connection, McpReceived& received) {
    std::unique_lock lock(m_mutex);
    Answer answer;
    // The order of checks decides the status when several things are wrong: a GET with a wrong
    // token gets 404, not 405. Session flags change here, before the fault is applied, so an
    // initialize can establish the session even when a fault replaces its answer.
    const auto decide = [&]() -> void {
        if (m_closed) {
            return;
        }
        std::string presented;
        if (const std::string* authorization = header(received, "authorization");
            authorization != nullptr && is_printable(*authorization) &&
            authorization->starts_with("Bearer ")) {
            presented = authorization->substr(7);
        }
        // Host must be the literal address and port, so "localhost" is refused, as is any Origin
        // header. The query is cut first, so "/mcp?a=1" counts as "/mcp".
        const std::string* host = header(received, "host");
        if (host == nullptr || *host != "127.0.0.1:" + std::to_string(m_port) ||
            header(received, "origin") != nullptr ||
            received.target.substr(0, received.target.find('?')) != "/mcp" || presented != m_token) {
            return;
        }
        if (received.method != "POST") {
            answer.status = 405;
            answer.headers.emplace_back("allow", "POST");
            return;
        }
        const std::string* content_type = header(received, "content-type");
        if (content_type == nullptr || !is_printable(*content_type) ||
            !text::equals_ignoring_ascii_case(trimmed(content_type->substr(0, content_type->find(';'))),
                                              "application/json")) {
            answer.status = 415;
            return;
        }
        // The limit has seven digits, so a value of more than eight is refused by its length
        // alone. 4194304 passes and 4194305 gets 413.
        if (const std::string* length = header(received, "content-length");
            length != nullptr && std::ranges::all_of(*length, [](char c) { return c >= '0' && c <= '9'; }) &&
            (length->size() > 8 || std::stoull(*length) > largest_body)) {
            answer.status = 413;
            return;
        }
        const std::string* session = header(received, "mcp-session-id");
        const bool with_session = session != nullptr && is_printable(*session);
        if (with_session && *session != m_session_id) {
            return;
        }
        if (!text::is_valid_utf8(received.body)) {
            answer.status = 400;
            return;
        }
        // A body that is no JSON gives a discarded value here, not an exception, and so an empty
        // method. Without a session that ends in 404.
        const auto message = nlohmann::json::parse(received.body, nullptr, false);
        const std::string method =
            message.is_object() && message.contains("method") && message["method"].is_string()
                ? message["method"].get<std::string>()
                : std::string();
        if (with_session) {
            if (!m_session_established) {
                return;
            }
        } else if (method == "initialize") {
            // Unless the session is shared, another initialize after a successful one closes the
            // endpoint for good: this request and all later ones get 404. A failed one clears the
            // pending flag below, so it may be retried.
            if (!m_shared_session && (m_session_pending || m_session_established)) {
                m_closed = true;
                return;
            }
            m_session_pending = true;
        } else {
            return;
        }
        const nlohmann::json id = message.contains("id") ? message["id"] : nlohmann::json();
        std::optional<std::string> reply;
        if (const auto raw = m_raw_replies.find(method); raw != m_raw_replies.end()) {
            reply = raw->second;
        } else if (method == "initialize") {
            reply = nlohmann::json{{"jsonrpc", "2.0"},
                                   {"id", id},
                                   {"result",
                                    {{"protocolVersion", "2025-06-18"},
                                     {"capabilities", {{"tools", nlohmann::json::object()}}},
                                     {"serverInfo", {{"name", "test endpoint"}, {"version", "1"}}}}}}
                        .dump();
        } else if (method == "tools/list") {
            reply = nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"tools", m_tools}}}}.dump();
        } else if (method == "tools/call") {
            const std::string name = message["params"].value("name", "");
            const auto result = m_call_results.find(name);
            reply = nlohmann::json{{"jsonrpc", "2.0"},
                                   {"id", id},
                                   {"result", result == m_call_results.end() ? nlohmann::json::object()
                                                                             : result->second}}
                        .dump();
        }
        if (!reply) {
            answer.status = 202;
        } else {
            answer.status = 200;
            answer.headers.emplace_back("content-type", "application/json");
            answer.body = std::move(*reply);
        }
        if (with_session) {
            answer.headers.emplace_back("mcp-session-id", m_session_id);
        } else {
            // The body is parsed again because a raw reply may hold an error. Without a usable
            // result, or with the id withheld, an unshared endpoint goes back to accepting an
            // initialize.
            const auto body = nlohmann::json::parse(answer.body, nullptr, false);
            if (answer.status == 200 && body.is_object() && body.contains("result") &&
                !body["result"].is_null() && !m_withhold_session) {
                m_session_established = true;
                answer.headers.emplace_back("mcp-session-id", m_session_id);
            } else if (!m_shared_session) {
                m_session_pending = false;
            }
        }
    };
    decide();
    // Sent before the answer's own head.
    std::string interim;
    switch (m_fault) {
        case McpFault::None:
            break;
        case McpFault::NotFound:
            answer = Answer{404, {{"mcp-session-id", "from-a-refusal"}}, "{}"};
            break;
        case McpFault::TooLarge:
            answer = Answer{413, {}, {}};
            break;
        case McpFault::ServerError:
            answer = Answer{500, {}, {}};
            break;
        case McpFault::Redirect:
            answer = Answer{302, {{"location", "http://127.0.0.1:1/mcp"}}, {}};
            break;
        case McpFault::EmptyOk:
            answer = Answer{200, {}, {}};
            break;
        case McpFault::EventStream:
            answer = Answer{200,
                            {{"content-type", "text/event-stream"}},
                            "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n"};
            break;
        case McpFault::CutBody:
            answer.cut = true;
            break;
        case McpFault::Stall:
            // Logged before the wait, with status 0 for no answer, because the thread resumes only
            // at destruction. Waiting releases the mutex, so tests can still read the log.
            received.status = 0;
            m_requests.push_back(received);
            m_stopped.wait(lock, [this] { return m_stopping.load(); });
            return;
        case McpFault::NewSessionId:
            answer.headers.emplace_back("mcp-session-id", "another-session");
            break;
        case McpFault::NotUtf8:
            // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the body is
            // invalid UTF-8.
            answer = Answer{200, {{"content-type", "application/json"}}, "{\"result\":\"\xC3\x28\"}"};
            break;
        case McpFault::HugeHeaderValue:
            answer.headers.emplace_back("x-note", std::string(65'534, 'a'));
            break;
        case McpFault::HugeHeaderName:
            answer.headers.emplace_back(std::string(70'000, 'x'), "1");
            break;
        case McpFault::HugeSessionId:
            answer.headers.insert(answer.headers.begin(), {"mcp-session-id", std::string(70'000, 's')});
            break;
        case McpFault::InterimHead:
            interim = "HTTP/1.1 100 Continue\r\n\r\n";
            break;
    }
    // Logged before sending, so a client that has its answer already finds the request in
    // requests(), with the status left by any fault. Unlocking first keeps a slow client from
    // blocking the test's calls.
    received.status = answer.status;
    m_requests.push_back(received);
    lock.unlock();
    send_all(connection, interim + answer_text(answer));
}

}  // namespace zuvo::testing
