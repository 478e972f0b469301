#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <thread>

namespace zuvo::testing {

// The least a loopback HTTP server can do for one file: for each connection, read up to the
// blank line, write a fixed 200 head and the file with sendfile(2), close. A baseline for
// servers that do more; one connection at a time, on a thread of its own.
class BareSendfileServer {
public:
    static std::expected<std::unique_ptr<BareSendfileServer>, std::string> start(std::string_view bytes);
    BareSendfileServer(const BareSendfileServer&) = delete;
    BareSendfileServer& operator=(const BareSendfileServer&) = delete;
    ~BareSendfileServer();

    [[nodiscard]] std::uint16_t port() const { return m_port; }

private:
    BareSendfileServer(int listener, int file, std::uint64_t size, std::uint16_t port);
    void serve();

    int m_listener = -1;
    int m_file = -1;
    std::uint64_t m_size = 0;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace zuvo::testing
