// MCP round trips through a plugin's loopback endpoint, 32 clients at once, each a new
// connection: the endpoint (accept with its permits, Beast's parser, the gate and the session
// rule, the forward to a page that answers at once, the answer) against a bare Beast server on a
// loopback acceptor, keep-alive off, that answers every request with the same body.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plugin_host/host_mcp_http.hpp"
#include "app/plugin_host/host_mcp_start.hpp"
#include "bench/paired_timing.hpp"
#include "platform/runtime.hpp"
#include "testing/raw_loopback_client.hpp"

namespace zuvo::bench::host_mcp_round_trip_bench {

namespace plugin_host = zuvo::app::plugin_host;
namespace shell = zuvo::platform::shell;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

// One call of round_trips makes 32 * 16 = 512 exchanges.
constexpr int clients = 32;
constexpr int rounds_per_client = 16;
// Sent by both servers and looked for by the clients at the end of each raw answer, so the three
// uses have to stay one constant.
constexpr std::string_view reply_body = R"({"jsonrpc":"2.0","id":1,"result":{}})";
// Given to the endpoint and sent by ping_request as the bearer token; the two must match for the
// endpoint to accept the requests.
constexpr std::string_view token = "bench-token-bench-token-bench-token-bench-t";
// The server is registered under this owner and InstantPage replies under it, so a reply names the
// same owner as the registration.
const plugin_host::HostOwner owner{"bench.tools", true};

// Replies to every forwarded message as soon as it arrives.
class InstantPage final : public shell::PageConnection {
public:
    // Shares the registry that the endpoint is later added to, because replies go back through it
    // and not through the channel.
    explicit InstantPage(std::shared_ptr<plugin_host::HostMcpServers> servers)
        : m_servers(std::move(servers)) {}

    void answer(shell::CallbackId, std::optional<shell::CallbackId>, shell::AnswerKind,
                json::WrittenJson) override {}

    // Stands in for the page's script. An event such as {"type":"message","request":7} is answered
    // with reply_body for request 7, within the same call. The 0 is the server handle, which the
    // benchmark checks after registering; other event types are ignored.
    void send_channel_event(shell::ChannelId, json::WrittenJson event) override {
        const auto parsed = nlohmann::json::parse(event.text);
        if (parsed["type"] == "message") {
            (void)plugin_host::host_mcp_send_reply(
                *m_servers, owner, 0, parsed["request"].get<std::uint64_t>(), std::string(reply_body));
        }
    }

private:
    std::shared_ptr<plugin_host::HostMcpServers> m_servers;
};

std::string ping_request(std::uint16_t port) {
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Content-Length is taken from the body, 40 bytes here, so the body can be edited without
    // touching the header. Both servers get this text, differing only in the port; the bare one
    // does not look at the token.
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
           std::string(token) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// 32 clients, each making its round trips one after another; false when any answer lacked the body.
bool round_trips(std::uint16_t port) {
    const std::string request = ping_request(port);
    // Written by up to 32 threads, hence atomic. It only ever changes from true to false, so the
    // order of the writes does not matter.
    std::atomic<bool> all_answered = true;
    std::vector<std::thread> threads;
    threads.reserve(clients);
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&] {
            for (int round = 0; round < rounds_per_client; ++round) {
                // Checks the tail of the raw answer rather than its status line, so an error
                // answer with another body counts as a failure. The client goes on with its
                // remaining rounds either way.
                if (!testing::raw_loopback_exchange(port, request).ends_with(reply_body)) {
                    all_answered = false;
                }
            }
        });
    }
    // The threads hold references to request and all_answered, so they have to be joined before
    // this function returns.
    for (auto& thread : threads) {
        thread.join();
    }
    return all_answered;
}

// Takes the socket by value so that the detached coroutine owns it for as long as it runs.
platform::Task<void> bare_connection(tcp::socket socket) {
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    boost::beast::error_code error;
    // redirect_error puts a failure into error instead of throwing, so a client that hangs up
    // early ends only its own connection.
    co_await http::async_read(socket, buffer, request,
                              boost::asio::redirect_error(boost::asio::use_awaitable, error));
    if (error) {
        co_return;
    }
    http::response<http::string_body> response(http::status::ok, request.version());
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(false);
    response.body() = std::string(reply_body);
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    response.prepare_payload();
    co_await http::async_write(socket, response,
                               boost::asio::redirect_error(boost::asio::use_awaitable, error));
    socket.shutdown(tcp::socket::shutdown_both, error);
}

// Accepts until an accept fails, which is how closing the acceptor ends the loop. The acceptor is
// held by reference and must outlive the coroutine.
platform::Task<void> bare_server(tcp::acceptor& acceptor) {
    while (true) {
        boost::beast::error_code error;
        // Each connection gets a strand of its own: connections can run side by side on the
        // runtime's threads, while the steps of one connection do not overlap.
        tcp::socket socket =
            co_await acceptor.async_accept(boost::asio::make_strand(acceptor.get_executor()),
                                           boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error) {
            co_return;
        }
        boost::asio::co_spawn(socket.get_executor(), bare_connection(std::move(socket)),
                              boost::asio::detached);
    }
}

void BM_McpRoundTripsVersusBareBeastServer(benchmark::State& state) {
    platform::Runtime runtime({.asynchronous = 2, .blocking = 1});
    platform::SteadyClock clock;
    auto servers = std::make_shared<plugin_host::HostMcpServers>();
    auto listener = platform::net::LoopbackListener::open(runtime.executor());
    if (!listener) {
        state.SkipWithError("no loopback listener");
        return;
    }
    // The port, and below it the address, are read before the listener is moved into
    // host_mcp_serve.
    const std::uint16_t port = listener->port();
    auto endpoint = std::make_shared<plugin_host::McpEndpoint>(
        listener->address(), std::string(token), std::string(43, 's'),
        shell::EventChannel(std::make_shared<InstantPage>(servers), 1), true);
    const auto handle = servers->add(owner, endpoint, servers->page_generation());
    // InstantPage replies to handle 0, so any other handle would leave the clients without their
    // answers.
    if (!handle || *handle != 0) {
        state.SkipWithError("the endpoint was not registered");
        return;
    }
    plugin_host::host_mcp_serve(runtime.executor(), servers, *handle, endpoint, std::move(*listener), clock);

    // Port 0 lets the system pick a free port, which local_endpoint() then reports.
    tcp::acceptor acceptor(runtime.executor(), tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    const auto bare_port = acceptor.local_endpoint().port();
    boost::asio::co_spawn(acceptor.get_executor(), bare_server(acceptor), boost::asio::detached);

    run_paired(
        state, PairedClock::Wall, [&] { return round_trips(port); }, [&] { return round_trips(bare_port); });
    // Both servers are told to end before the runtime stops: the endpoint through its cancel, the
    // bare one by closing the acceptor, which makes its pending accept fail.
    endpoint->cancel.cancel();
    boost::asio::post(acceptor.get_executor(), [&] { acceptor.close(); });
    runtime.stop();
}

BENCHMARK(BM_McpRoundTripsVersusBareBeastServer)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace zuvo::bench::host_mcp_round_trip_bench
