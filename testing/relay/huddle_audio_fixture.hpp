#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "audio-client/huddle_audio_connection.hpp"
#include "audio-client/huddle_tls_config.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "platform/runtime.hpp"
#include "testing/manual_clock.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::testing {

// The key that signs the person's side of huddle tests.
inline std::vector<std::uint8_t> huddle_person_secret() {
    return *text::hex_decode("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");
}

inline std::string huddle_person_key() {
    return *crypto::public_key_hex(huddle_person_secret());
}

// Signs with the person's key on the calling task.
inline audio_client::HuddleEventSigner huddle_test_signer() {
    auto random = std::make_shared<SeededRandomSource>(11);
    return [random](crypto::EventTemplate event)
               -> platform::Task<std::expected<crypto::SignedEvent, std::string>> {
        auto signed_event = crypto::sign_event(huddle_person_secret(), std::move(event), 1 << 20, *random);
        if (!signed_event) {
            co_return std::unexpected(std::string("signing failed"));
        }
        co_return std::move(*signed_event);
    };
}

// Polls (in real time) until the clock's earliest wait is for `time`, so that a test moves the
// clock only once the code under test waits where the test expects it to.
inline bool clock_waits_for(const ManualClock& clock, platform::Clock::time_point time,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < give_up) {
        if (clock.next_wait() == time) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A test relay, a TLS configuration that trusts it, a runtime and a manual clock.
class HuddleAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        platform::net::WebSocketTlsOptions options;
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        auto made = audio_client::make_huddle_tls(options);
        ASSERT_TRUE(made) << made.error();
        tls = std::move(*made);
    }

    std::string relay_tag() const { return "wss://127.0.0.1:" + std::to_string(relay->port()); }

    template <typename T>
    std::future<T> start(platform::Task<T> task) {
        return boost::asio::co_spawn(runtime.io_context(), std::move(task), boost::asio::use_future);
    }

    std::unique_ptr<TestRelay> relay;
    std::shared_ptr<const platform::net::WebSocketTls> tls;
    ManualClock clock;
    platform::Runtime runtime;
};

}  // namespace zuvo::testing
