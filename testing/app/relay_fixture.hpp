#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/identity/relay_event_signing.hpp"
#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::testing {

// Signs with a fixed test key, or answers `failure` for every request; counts what it was asked.
class KeySigner final : public app::relay::RelayEventSigner {
public:
    explicit KeySigner(std::optional<std::string> failure = std::nullopt) : m_failure(std::move(failure)) {}

    boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> sign_event(
        crypto::EventTemplate event) override {
        ++signatures_requested;
        if (m_failure) {
            co_return std::unexpected(*m_failure);
        }
        co_return app::identity::sign_relay_event(secret_key(), std::move(event),
                                                  app::identity::default_event_size_limit, m_random);
    }

    boost::asio::awaitable<std::expected<std::string, std::string>> public_key() override {
        ++public_keys_requested;
        if (m_failure) {
            co_return std::unexpected(*m_failure);
        }
        co_return crypto::public_key_hex(secret_key());
    }

    static std::vector<std::uint8_t> secret_key() {
        return *text::hex_decode("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");
    }

    std::atomic<int> signatures_requested{0};
    std::atomic<int> public_keys_requested{0};

private:
    std::optional<std::string> m_failure;
    zuvo::testing::SeededRandomSource m_random{42};
};

// Runs one coroutine to its end on a fresh io_context on this thread.
template <typename T>
T run_to_end(boost::asio::awaitable<T> work) {
    boost::asio::io_context io;
    std::future<T> result = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
    io.run();
    return result.get();
}

struct ClientLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds total{std::chrono::seconds(30)};
};

// A relay client that trusts the test relay's authority, with the given time limits and clock.
inline std::unique_ptr<app::relay::RelayHttpClient> client_for(
    const zuvo::testing::TestRelay& relay, ClientLimits limits = {},
    app::relay::RelayClock clock = std::chrono::system_clock::now) {
    platform::net::HttpClientOptions options;
    options.connect_timeout = limits.connect;
    options.total_timeout = limits.total;
    options.additional_certificate_authority_pem = relay.certificate_authority_pem();
    return std::make_unique<app::relay::RelayHttpClient>(
        [options] { return platform::net::HttpClient::create(options); }, std::move(clock));
}

// A loopback test relay started for each test, and a client that trusts it.
class RelayClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = zuvo::testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        client = client_for(*relay);
    }

    std::unique_ptr<zuvo::testing::TestRelay> relay;
    std::unique_ptr<app::relay::RelayHttpClient> client;
};

// The event inside an "Authorization: Nostr <base64>" value.
inline nlohmann::json decode_authorization(std::string_view value) {
    EXPECT_TRUE(value.starts_with("Nostr "));
    const auto bytes = text::base64_decode(value.substr(6));
    EXPECT_TRUE(bytes.has_value());
    return nlohmann::json::parse(std::string(bytes->begin(), bytes->end()));
}

}  // namespace zuvo::testing
