#pragma once

#include <boost/asio/ssl/context.hpp>

#include "platform/net/websocket_client.hpp"

namespace zuvo::platform::net {

// Only the WebSocket sources see the context behind the opaque configuration.
class WebSocketTls {
public:
    explicit WebSocketTls(boost::asio::ssl::context context) : m_context(std::move(context)) {}
    // Connections take it by reference for their streams, which do not change it.
    [[nodiscard]] boost::asio::ssl::context& context() const { return m_context; }

private:
    mutable boost::asio::ssl::context m_context;
};

}  // namespace zuvo::platform::net
