#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::testing {

// A plain TCP client of a loopback server, for requests byte by byte as no HTTP library would
// send them, and for watching exactly what comes back and when the server closes.
class RawLoopbackClient {
public:
    // To 127.0.0.1, or another IPv4 address of the loopback network.
    static std::expected<RawLoopbackClient, std::string> connect(std::uint16_t port,
                                                                 const char* address = "127.0.0.1");
    RawLoopbackClient(RawLoopbackClient&& other) noexcept;
    RawLoopbackClient& operator=(RawLoopbackClient&& other) noexcept;
    RawLoopbackClient(const RawLoopbackClient&) = delete;
    RawLoopbackClient& operator=(const RawLoopbackClient&) = delete;
    ~RawLoopbackClient();

    bool send(std::string_view bytes);
    // Closes the sending side only.
    void shutdown_send();

    struct Received {
        std::string bytes;
        // The server closed the connection (or reset it) before the limit.
        bool closed = false;
    };
    // What arrives until the server closes or `limit` passes.
    Received read_until_close(std::chrono::milliseconds limit);
    // What arrives until at least `count` bytes are there, the server closes, or `limit` passes.
    Received read_at_least(std::size_t count, std::chrono::milliseconds limit);
    // How many bytes arrive until the server closes, dropping them; nothing when it did not
    // close within `limit`.
    std::optional<std::uint64_t> count_until_close(std::chrono::milliseconds limit);

private:
    explicit RawLoopbackClient(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor = -1;
};

// Sends `request` on a new connection and gives back everything until the server closes
// (empty when it did not connect or did not close within 30 seconds).
std::string raw_loopback_exchange(std::uint16_t port, std::string_view request);

}  // namespace zuvo::testing
