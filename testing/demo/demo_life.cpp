/*
 * Runs one background loop that wakes four times a second and checks what is due: a waiting huddle
 * script, a chat message, a roster change and the saving callback. The constructor queues the
 * first huddle script before it starts the thread; afterwards the loop alone changes the counters.
 * Destruction sets the stop flag and waits for the loop, which saves once more on its way out.
 */
#include "testing/demo/demo_life.hpp"

#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include "testing/relay/audio_script.hpp"

namespace zuvo::testing::demo {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr auto post_every = seconds(60);
constexpr auto roster_change_every = seconds(20);
constexpr auto keep_every = seconds(10);

const char* const live_lines[] = {
    "Anyone up for a quick huddle?",        "The busy channel is getting long.",
    "I pushed a fix to the tools project.", "Lunch in ten minutes.",
    "Did everyone see the announcement?",   "The new sidebar looks great.",
};

}  // namespace

DemoLife::DemoLife(TestRelay& relay, CommunityRelayPeer& community, std::string channel, People people,
                   std::function<void()> keep, bool lively)
    : m_relay(relay),
      m_community(community),
      m_channel(std::move(channel)),
      m_people(people),
      m_keep(std::move(keep)),
      m_lively(lively) {
    // Queued before the thread exists, so a huddle connection that comes at once finds a script.
    if (m_lively) {
        admit_next_huddle();
    }
    // Started last, when the members that run() reads are set.
    m_thread = std::thread([this] { run(); });
}

// Can take up to one sleep of 250 ms plus the time of the last keep.
DemoLife::~DemoLife() {
    m_stop = true;
    m_thread.join();
}

// One admitting script always waits, the person alone in the roster it opens with.
void DemoLife::admit_next_huddle() {
    const nlohmann::json joined = {{"type", "joined"},
                                   {"peer_index", 0},
                                   {"peers", {{{"peer_index", 0}, {"pubkey", m_people.person->key}}}}};
    m_relay.enqueue_audio(
        AudioScript::admitting("demo-" + random_hex(8), joined.dump(), {AudioStep::follow_feed()}));
    // Counts the scripts queued so far; run() compares it with the number of audio connections.
    ++m_admissions;
}

void DemoLife::run() {
    auto next_post = steady_clock::now() + post_every;
    auto next_roster_change = steady_clock::now() + roster_change_every;
    auto next_keep = steady_clock::now() + keep_every;
    std::size_t posted = 0;
    bool member_in = false;
    while (!m_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto now = steady_clock::now();
        // As many connections as scripts means that none is left waiting. With one script queued,
        // the first connection makes 1 >= 1 and a second script follows.
        if (m_lively && m_relay.audio_connections().size() >= m_admissions) {
            admit_next_huddle();
        }
        if (m_lively && now >= next_post) {
            // Counted from now and not from the missed deadline, so a delay does not cause a burst
            // of messages.
            next_post = now + post_every;
            // The remainder starts the six lines over: the seventh message is the first line
            // again. A failed post also uses up its line.
            const char* line = live_lines[posted++ % std::size(live_lines)];
            if (auto added =
                    m_community.add_message(m_people.poster->secret, m_channel, line, minutes_ago(0));
                !added) {
                std::cerr << "The live message could not be posted: " << added.error() << "\n";
            }
        }
        if (m_lively && now >= next_roster_change) {
            next_roster_change = now + roster_change_every;
            // The flag flips between joining and leaving, starting with a join. The member has
            // index 1 because the opening roster gives 0 to the demo person.
            member_in = !member_in;
            const nlohmann::json change =
                member_in ? nlohmann::json{{"type", "joined"},
                                           {"peers",
                                            {{{"peer_index", 1}, {"pubkey", m_people.huddle_member->key}}}}}
                          : nlohmann::json{{"type", "left"}, {"peer_index", 1}};
            m_relay.feed_audio(change.dump());
        }
        if (now >= next_keep) {
            next_keep = now + keep_every;
            m_keep();
        }
    }
    // Saves what happened since the last periodic keep.
    m_keep();
}

}  // namespace zuvo::testing::demo
