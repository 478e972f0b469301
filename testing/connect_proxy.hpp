#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace zuvo::testing {

// A loopback HTTP proxy that serves CONNECT only: it records each request line, connects to the
// named loopback port and carries the bytes both ways until either side closes. Anything else is
// answered 405 and closed. Its own thread serves every connection.
class ConnectProxy {
public:
    static std::expected<std::unique_ptr<ConnectProxy>, std::string> start();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // "http://127.0.0.1:<port>".
    std::string url() const;
    // The request lines received so far, such as "CONNECT 127.0.0.1:4443 HTTP/1.1".
    std::vector<std::string> request_lines() const;

    class Server;

private:
    explicit ConnectProxy(std::unique_ptr<Server> server);
    std::unique_ptr<Server> m_server;
};

}  // namespace zuvo::testing
