/*
 * Gives Huddle tests a signed-in person, a relay whose HTTP answers can be scripted, and a session
 * context built from both. The fixture connects the client and the peer to the relay during
 * set-up, and tests then make a call, turn it into a context and run a session on it. Each context
 * shares the fixture's cancel cell, touch time, clock and recorder, so a test can steer and
 * observe a running session from outside. Updates arrive through the recorder, which is locked
 * because sessions and tests may use it from different threads.
 */
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/relay/huddle/huddle_session_context.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/relay/huddle_audio_fixture.hpp"
#include "testing/relay/huddle_relay_peer.hpp"

namespace zuvo::app::relay::huddle {

inline const std::string test_chat = "0f0e0d0c-0b0a-4909-8807-060504030201";
inline const std::string test_room = "5a5a5a5a-1111-4222-8333-444455556666";

// What the session sent to the interface, and whether the interface still takes updates.
class RecordedUpdates {
public:
    // Returns false once refusing, and records nothing then. Waiters are notified after the lock
    // is released, so a woken one need not block on it again.
    bool deliver(const records::HuddleUpdate& update) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_refusing) {
                return false;
            }
            m_updates.push_back(records::encode_huddle_update(update));
        }
        m_changed.notify_all();
        return true;
    }

    void refuse() {
        const std::lock_guard lock(m_mutex);
        m_refusing = true;
    }

    // Returns a copy, so the caller can read it while more updates arrive.
    std::vector<std::string> updates() const {
        const std::lock_guard lock(m_mutex);
        return m_updates;
    }

    // Counts all updates since the start, not just new ones, and returns false on a timeout.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_updates.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_updates;
    bool m_refusing = false;
};

// The relay (its HTTP side played by a HuddleRelayPeer), the person's signer and a session
// context for a call of the person.
class HuddleRelayTest : public zuvo::testing::HuddleAudioTest {
protected:
    void SetUp() override {
        HuddleAudioTest::SetUp();
        // A fatal failure in the base set-up only leaves that function, so without this return the
        // lines below could use a relay that was never made.
        if (HasFatalFailure()) {
            return;
        }
        client = zuvo::testing::client_for(*relay);
        relay->set_responder(peer.responder());
        touched->store(monotonic_second_count(clock));
    }

    // Tasks still running must not outlive what they use here.
    void TearDown() override { runtime.stop(); }

    records::Call call(std::optional<std::string> room = std::nullopt) const {
        return {"11111111-2222-4333-8444-555555555555", relay->origin(), zuvo::testing::huddle_person_key(),
                test_chat, std::move(room)};
    }

    HuddleRelay huddle_relay() { return {signer, client.get()}; }

    // The callbacks hold their own copies, but the clock and the random source are borrowed from
    // the fixture.
    HuddleSessionContext context(records::Call of) {
        return HuddleSessionContext{
            std::move(of),
            huddle_relay(),
            [tls = tls] { return audio_client::HuddleTls(tls); },
            [updates = updates](const records::HuddleUpdate& update) { return updates->deliver(update); },
            cancel_cell.second,
            touched,
            &clock,
            &random,
        };
    }

    std::shared_ptr<zuvo::testing::KeySigner> signer = std::make_shared<zuvo::testing::KeySigner>();
    std::unique_ptr<RelayHttpClient> client;
    zuvo::testing::HuddleRelayPeer peer;
    std::shared_ptr<RecordedUpdates> updates = std::make_shared<RecordedUpdates>();
    // The first half cancels; contexts receive the second.
    std::pair<platform::WatchSender, platform::WatchReceiver> cancel_cell = platform::make_watch_cell(false);
    TouchedSeconds touched = std::make_shared<std::atomic<std::uint64_t>>(0);
    zuvo::testing::FixedRandomSource random{{0x00}};
};

}  // namespace zuvo::app::relay::huddle
