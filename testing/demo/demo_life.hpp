#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "testing/demo/demo_people.hpp"
#include "testing/relay/community_relay_peer.hpp"

namespace zuvo::testing::demo {

// What keeps a running demo alive, on a thread of its own until it is destroyed: a seeded person
// posts in a channel about once a minute, every huddle audio connection of the demo person is
// admitted, with a seeded member joining and leaving its roster now and then, and `keep` runs
// every few seconds (the peers keep their state with it).
class DemoLife {
public:
    struct People {
        const DemoPerson* person;
        const DemoPerson* poster;
        const DemoPerson* huddle_member;
    };
    // With `lively` false only `keep` runs, as a test's commands drive the rest.
    DemoLife(TestRelay& relay, CommunityRelayPeer& community, std::string channel, People people,
             std::function<void()> keep, bool lively);
    ~DemoLife();

    DemoLife(const DemoLife&) = delete;
    DemoLife& operator=(const DemoLife&) = delete;

private:
    void run();
    void admit_next_huddle();

    TestRelay& m_relay;
    CommunityRelayPeer& m_community;
    std::string m_channel;
    People m_people;
    std::function<void()> m_keep;
    bool m_lively;
    std::size_t m_admissions = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace zuvo::testing::demo
