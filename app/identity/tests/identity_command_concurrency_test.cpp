/*
 * Sends identity commands through the dispatcher from several threads and checks that the person's
 * key is read and used by one call at a time, and that a failure leaves the identity as its text
 * says. A test hands manage_host a read function; the host built around it reads through
 * WatchedEntry and draws randomness through WatchedRandom, and both report to one OverlapWatch.
 * run_together then dispatches a batch, waits for the answers and puts them in call order. The
 * host lives in m_states, so later batches of a test meet the state that earlier ones left.
 * manage_host must come first, except where the missing state is itself the subject.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/identity/identity_commands.hpp"
#include "app/identity/identity_host.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "platform/runtime.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/recording_shell.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::identity {
namespace {

using Json = nlohmann::json;
using platform::shell::AnswerKind;

// The first test returns this from its read and expects the same words in the outcomes, which
// shows that a read failure passes through the commands unaltered.
const std::string damaged_entry_text =
    "The account saved on this device is damaged; nothing was changed. Contact support before changing "
    "secure storage.";

// Notices two holders of the person's key work at once: every read of the saved entry and every
// draw of signing randomness (which happens only while the key is in use) passes through it and
// lingers, so overlapping operations would meet inside.
class OverlapWatch {
public:
    // The result is kept in a local so that the count drops only after the work is done; the work
    // must therefore return a value.
    template <typename Work>
    auto inside(Work work) {
        // fetch_add answers the count from before the raise. A lone caller gets 0; a second one
        // arriving while the first is still inside gets 1 and sets the flag, which is never
        // cleared again.
        if (m_inside.fetch_add(1) != 0) {
            m_overlapped = true;
        }
        {
            // Guards only the insert into the set. It is released before the pause, so the watch
            // does not line up the callers whose overlap it is meant to notice.
            const std::lock_guard lock(m_mutex);
            m_threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto result = work();
        m_inside.fetch_sub(1);
        return result;
    }
    [[nodiscard]] bool overlapped() const { return m_overlapped; }
    // Counts distinct threads, not entries: one worker that comes through ten times still counts
    // as 1.
    [[nodiscard]] std::size_t thread_count() const {
        const std::lock_guard lock(m_mutex);
        return m_threads.size();
    }

private:
    std::atomic<int> m_inside = 0;
    std::atomic<bool> m_overlapped = false;
    // Mutable so that the const thread_count can lock it too.
    mutable std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
};

using ReadAnswer = std::expected<std::optional<SecretBytes>, std::string>;

// The saved nsec text of a key of one repeated byte.
ReadAnswer saved_key(std::uint8_t byte) {
    // The byte is repeated 32 times to fill a secret key. For example 0x29 is 41, so the tests
    // expect public_key_of(41) as its public half.
    auto nsec = crypto::encode_nsec(SecretBytes(std::string(32, static_cast<char>(byte))).bytes());
    return std::optional<SecretBytes>(std::move(*nsec));
}

// The person's entry, answering reads as the test says.
class WatchedEntry final : public IdentityCredentialEntry {
public:
    // The watch is held by reference and must outlive the entry, and so the host that owns the
    // entry.
    WatchedEntry(OverlapWatch& watch, std::function<ReadAnswer()> read)
        : m_watch(watch), m_read(std::move(read)) {}

    // The count goes up before the read function runs, so a read that fails or throws is counted
    // as well.
    ReadAnswer read_identity_secret() override {
        ++reads;
        return m_watch.inside([this] { return m_read(); });
    }
    // Neither command should save a key, so a write is answered with an error instead of passing
    // for a success.
    std::expected<void, std::string> store_identity_secret(const SecretBytes&) override {
        return std::unexpected(std::string("not expected here"));
    }
    std::expected<void, std::string> delete_human_identity_entry() override { return {}; }
    // An empty optional inside a success says that there is no older entry, which differs from a
    // failed read.
    ReadAnswer read_older_identity_secret() override { return std::optional<SecretBytes>(); }
    std::expected<void, std::string> delete_older_identity_entry() override { return {}; }

    // Atomic because blocking workers raise it while the test thread compares it.
    std::atomic<int> reads = 0;

private:
    OverlapWatch& m_watch;
    std::function<ReadAnswer()> m_read;
};

// Adds no lock of its own around the seeded source, so two draws at once show up as an overlap
// instead of being queued here.
class WatchedRandom final : public crypto::RandomSource {
public:
    explicit WatchedRandom(OverlapWatch& watch) : m_watch(watch) {}
    bool fill(std::span<std::uint8_t> bytes) override {
        return m_watch.inside([&] { return m_source.fill(bytes); });
    }

private:
    OverlapWatch& m_watch;
    zuvo::testing::SeededRandomSource m_source{3};
};

// The identity commands as the dispatcher knows them.
constexpr std::array identity_command_table{
    dispatch::DispatcherCommand{"identity_prepare_remote_agent_authorization",
                                dispatch::Execution::Asynchronous, nullptr,
                                &identity_prepare_remote_agent_authorization},
    dispatch::DispatcherCommand{"identity_restore", dispatch::Execution::Asynchronous, nullptr,
                                &identity_restore},
};

// The identity commands through the dispatcher, on a runtime of as many threads as the
// application's: several task threads and a blocking pool of several workers.
class IdentityCommandConcurrency : public ::testing::Test {
protected:
    // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the entry
    // where it is, so the reference holds for as long as the host keeps the entry.
    WatchedEntry& manage_host(std::function<ReadAnswer()> read) {
        auto entry = std::make_unique<WatchedEntry>(m_watch, std::move(read));
        WatchedEntry& watched = *entry;
        m_states->manage(
            std::make_shared<IdentityHost>(std::move(entry), std::make_shared<WatchedRandom>(m_watch)));
        return watched;
    }

    // Dispatches every call at once and answers their outcomes in call order.
    std::vector<Json> run_together(const std::vector<std::pair<std::string, Json>>& calls) {
        dispatch::CommandDispatcher dispatcher(
            identity_command_table, m_states, m_shell,
            {m_runtime.executor(), m_runtime.blocking_pool().get_executor()}, {});
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        for (std::size_t index = 0; index < calls.size(); ++index) {
            auto call = zuvo::testing::make_call(calls[index].first, calls[index].second, page);
            // The callback number is the call's place in the batch, so answers that arrive in
            // another order can still be put back in their slots.
            call.message.callback = index;
            EXPECT_TRUE(dispatcher.route_invoke(call));
        }
        // The wait ends after 20 seconds so that a lost answer fails the test rather than hanging
        // it. The steady clock keeps the limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (page->answers().size() < calls.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Slots start as JSON null. A call without an answer stays null and so matches neither an
        // "ok" nor an "err" expectation.
        std::vector<Json> outcomes(calls.size());
        for (const auto& answer : page->answers()) {
            // Turns an answer into an object with one key: a success with value X becomes {"ok":
            // X} and anything else {"err": X}. A callback number beyond the batch makes at()
            // throw.
            outcomes.at(answer.callback) =
                Json{{answer.kind == AnswerKind::Success ? "ok" : "err", answer.value}};
        }
        return outcomes;
    }

    // Even places restore and odd places authorize, so a count of 12 gives six of each. The agent
    // key comes from 40 and must differ from the owner's, because equal keys are refused before
    // the identity is looked at.
    static std::vector<std::pair<std::string, Json>> restores_and_authorizations(std::size_t count,
                                                                                 const std::string& owner) {
        std::vector<std::pair<std::string, Json>> calls;
        for (std::size_t index = 0; index < count; ++index) {
            if (index % 2 == 0) {
                calls.emplace_back("identity_restore", Json::object());
            } else {
                calls.emplace_back("identity_prepare_remote_agent_authorization",
                                   Json{{"owner", owner},
                                        {"agentPubkey", zuvo::testing::IdentityFixture::public_key_of(40)}});
            }
        }
        return calls;
    }

    // Members are destroyed in reverse order: the runtime goes first, while the shell, the states
    // and the watch still exist. The watch goes last because the host kept in the states holds
    // references to it.
    OverlapWatch m_watch;
    std::shared_ptr<dispatch::ManagedStates> m_states = std::make_shared<dispatch::ManagedStates>();
    zuvo::testing::RecordingShell m_shell;
    platform::Runtime m_runtime{{.asynchronous = 3, .blocking = 4}};
};

// Runs the same mixed batch twice against one host, first with a damaged entry and then with a
// good one. The read count tells which calls went to the store and the watch tells whether two of
// them met there.
TEST_F(IdentityCommandConcurrency, CallsAtOnceNeverUseTheKeyTogether) {
    const std::string owner = zuvo::testing::IdentityFixture::public_key_of(41);
    // Atomic because the read function looks at it on worker threads while the test thread changes
    // it between the batches.
    std::atomic<bool> entry_damaged = true;
    WatchedEntry& entry = manage_host([&]() -> ReadAnswer {
        if (entry_damaged) {
            return std::unexpected(damaged_entry_text);
        }
        return saved_key(0x29);
    });

    // A damaged entry leaves the identity unread, so every call reads the store again.
    const auto damaged = run_together(restores_and_authorizations(12, owner));
    for (const Json& outcome : damaged) {
        EXPECT_EQ(outcome, Json({{"err", damaged_entry_text}}));
    }
    // The authorizations carry well-formed, differing keys, so they get past the input checks and
    // need the identity too: 12 calls make 12 reads.
    EXPECT_EQ(entry.reads, 12);

    // Once it is mended, one read signs the person in and the other calls use the held key.
    entry_damaged = false;
    const auto signed_in = run_together(restores_and_authorizations(12, owner));
    // Whichever call comes first does the one read, so the total goes from 12 to 13 and not to 24.
    EXPECT_EQ(entry.reads, 13);
    for (std::size_t index = 0; index < signed_in.size(); ++index) {
        if (index % 2 == 0) {
            EXPECT_EQ(signed_in[index], Json({{"ok", owner}}));
        } else {
            // Just the number of parts is checked here, because the signature among them depends
            // on randomness that the threads share in no fixed order.
            EXPECT_EQ(signed_in[index].at("ok").size(), 4u) << signed_in[index];
        }
    }

    // One watch spans both batches, so this covers the failing reads, the good read and the draws
    // for signing.
    EXPECT_FALSE(m_watch.overlapped());
    // Several blocking workers took part: the identity lock kept them apart, not a lone thread.
    EXPECT_GT(m_watch.thread_count(), 1u);
}

// Sends the calls one at a time, so the read numbers are fixed: read 1 finds the store busy, read
// 2 gives the key, and a third would throw.
TEST_F(IdentityCommandConcurrency, AFailedCallLeavesTheStateAsTheFailureSays) {
    const std::string owner = zuvo::testing::IdentityFixture::public_key_of(42);
    std::atomic<int> read_number = 0;
    WatchedEntry& entry = manage_host([&]() -> ReadAnswer {
        // Raised before the comparison, so the first read sees 1.
        switch (++read_number) {
            case 1:
                return std::unexpected(
                    std::string("Another Zuvo app is accessing secure storage. Retry shortly."));
            case 2:
                return saved_key(0x2a);
            default:
                // Not meant to be reached. A third read would break the step and turn the last
                // expected success into an error.
                throw std::runtime_error("the store broke");
        }
    });
    struct Step {
        std::pair<std::string, Json> call;
        Json outcome;
        // The running total since the test began, not the reads of this step alone.
        int reads_after;
    };
    // The order matters, as each step starts from the state the previous one left. Equal keys are
    // refused without a read, so the total stays at 1; the foreign owner can only be judged
    // against the signed-in key, so read 2 happens there; the last restore answers from the held
    // key and the total stays at 2.
    const Step steps[] = {
        // A busy store leaves the identity unread: the next call reads again.
        {{"identity_restore", Json::object()},
         {{"err", "Another Zuvo app is accessing secure storage. Retry shortly."}},
         1},
        // Refused inputs and a foreign owner fail without changing the signed-in state.
        {{"identity_prepare_remote_agent_authorization", {{"owner", owner}, {"agentPubkey", owner}}},
         {{"err", "Owner and agent pubkeys must differ"}},
         1},
        {{"identity_prepare_remote_agent_authorization",
          {{"owner", zuvo::testing::IdentityFixture::public_key_of(43)},
           {"agentPubkey", zuvo::testing::IdentityFixture::public_key_of(44)}}},
         {{"err", "The agent owner is not your signed-in identity"}},
         2},
        {{"identity_restore", Json::object()}, {{"ok", owner}}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.call.first + " " + step.call.second.dump());
        EXPECT_EQ(run_together({step.call}), std::vector<Json>{step.outcome});
        EXPECT_EQ(entry.reads, step.reads_after);
    }
}

// An exception differs from a reported read failure: it is not retried by the next call but shuts
// the identity for good in this host.
TEST_F(IdentityCommandConcurrency, AStepThatBreaksMakesTheIdentityUnavailableUntilRestart) {
    manage_host([]() -> ReadAnswer { throw std::runtime_error("the store broke"); });
    const Json lost = {{"err", "Identity operation could not complete"}};
    const Json unavailable = {{"err", "Identity is unavailable; restart the app"}};
    // Sent as a batch of its own, because the call that breaks gets a different text from those
    // after it, and calls sent together have no fixed order.
    EXPECT_EQ(run_together({{"identity_restore", Json::object()}}), std::vector<Json>{lost});
    // The second call has a malformed agent key and is still told that the identity is
    // unavailable, so that check comes before the one on the inputs.
    EXPECT_EQ(run_together({{"identity_restore", Json::object()},
                            {"identity_prepare_remote_agent_authorization",
                             {{"owner", zuvo::testing::IdentityFixture::public_key_of(45)},
                              {"agentPubkey", "NOT A KEY"}}}}),
              (std::vector<Json>{unavailable, unavailable}));
}

// manage_host is not called here, so the dispatcher finds no state for the command's `host` field
// and answers with the refusal itself.
TEST_F(IdentityCommandConcurrency, WithoutTheIdentityStateNothingRuns) {
    const Json refused = {{"err",
                           "state not managed for field `host` on command `identity_restore`. You must call "
                           "`.manage()` before using this command"}};
    EXPECT_EQ(run_together({{"identity_restore", Json::object()}}), std::vector<Json>{refused});
}

}  // namespace
}  // namespace zuvo::app::identity
