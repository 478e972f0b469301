#pragma once

#include <memory>
#include <string>

#include "platform/net/http_client.hpp"

namespace zuvo::testing {

// Keeps everything it is given; stops at the head when asked to.
class CollectingSink final : public platform::net::HttpResponseSink {
public:
    explicit CollectingSink(platform::net::SinkDecision at_head = platform::net::SinkDecision::Continue)
        : m_at_head(at_head) {}

    platform::net::SinkDecision accept_head(const platform::net::HttpResponseHead& received) override {
        head = received;
        return m_at_head;
    }
    platform::net::SinkDecision accept_body(std::span<const char> chunk) override {
        body.append(chunk.data(), chunk.size());
        ++chunks;
        return platform::net::SinkDecision::Continue;
    }

    platform::net::HttpResponseHead head;
    std::string body;
    int chunks = 0;

private:
    platform::net::SinkDecision m_at_head;
};

// Sends one request, waits for its end and answers "<status> <body>".
std::string status_and_body(platform::net::HttpClient& client, platform::net::HttpRequest request);

}  // namespace zuvo::testing
