// The one pairing record: replacement, status reads, decisions through the capacity-1 channel,
// cancels before and after the transfer began, sign-out, and the task's reports matched by its
// record's token.
#include "app/pairing/pairing_state.hpp"

#include <gtest/gtest.h>

#include "app/pairing/relay/pairing_relay_exchange.hpp"

namespace zuvo::app::pairing {
namespace {

// Hyphens alone pass the request check, as long as there are 36 of them.
const std::string first_id(36, '-');
// 32 hex digits, a hyphen and three more digits make 36 characters; the hyphen need not stand
// where a UUID has it.
const std::string second_id = "0123456789abcdef0123456789ABCDEF-012";
const std::string viewer(64, 'a');

// Stands in for the task runner: begin keeps each PairingTaskStart instead of running it, so a
// test plays the task itself, reporting with the start's token and reading its cancel signal and
// decision channel. No threads or clock are involved, and each status can be read right after the
// call that set it.
class PairingStateTest : public ::testing::Test {
protected:
    // Passes on the result of pairing_begin, so a test can compare the refusal text; an invalid id
    // is a failure of the test itself.
    std::expected<void, std::string> begin(const std::string& id) {
        auto request = check_pairing_request(id, viewer, "wss://relay.zuvo.test/");
        EXPECT_TRUE(request) << request.error();
        // The starter has run by the time pairing_begin returns, and it does not run when the
        // pairing is refused, so the size of tasks counts the pairings that were started.
        return pairing_begin(pairing, std::move(*request),
                             [this](PairingTaskStart start) { tasks.push_back(std::move(start)); });
    }

    // Reported by the task of the pairing begun last.
    void show_code(bool code_entry) {
        // Needs an earlier begin, since back() on an empty vector is undefined. With code_entry
        // false the code is one to compare, and only then is a decision taken.
        pairing_set_status(pairing, tasks.back().token, records::PairingCode{"012345", code_entry});
    }

    Pairing pairing;
    // Oldest first. An element owns the task's end of the decision channel, so dropping it looks
    // to the pairing like a task that has gone.
    std::vector<PairingTaskStart> tasks;
};

TEST_F(PairingStateTest, ANewPairingReplacesTheOldOne) {
    ASSERT_TRUE(begin(first_id));
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingConnecting{}));
    ASSERT_TRUE(begin(second_id));
    ASSERT_EQ(tasks.size(), 2u);
    // Replacing does not wait for the old task: it is told to stop through its signal and its
    // closed channel, and may still report afterwards.
    EXPECT_TRUE(tasks[0].cancel.is_cancelled());
    EXPECT_TRUE(tasks[0].decisions.closed());
    EXPECT_FALSE(tasks[1].cancel.is_cancelled());
    // An id that is not the current record's reads as cancelled, so a caller still polling the old
    // pairing gets a final answer.
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingCancelled{}));
    EXPECT_EQ(tasks[1].request.community.href(), "https://relay.zuvo.test/");

    // The replaced task's reports are dropped.
    pairing_set_status(pairing, tasks[0].token, records::PairingExpired{});
    // False tells a task that it no longer owns the record and must not begin the transfer.
    EXPECT_FALSE(pairing_mark_transferring(pairing, tasks[0].token));
    EXPECT_EQ(pairing_read_status(pairing, second_id), records::PairingStatus(records::PairingConnecting{}));
}

// Both runs have the same id, so only the token can tell their reports apart. Matching by id would
// let the first task's late reports overwrite the second run.
TEST_F(PairingStateTest, APairingStartedAgainUnderItsIdTakesOnlyItsOwnTasksReports) {
    ASSERT_TRUE(begin(first_id));
    pairing_set_status(pairing, tasks[0].token, records::PairingQr{"<svg/>", "link"});
    ASSERT_TRUE(begin(first_id));
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_TRUE(tasks[0].cancel.is_cancelled());
    // The QR status of the first run is gone; the new record starts from connecting.
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingConnecting{}));

    // Each of the three ways to report is tried with the old token, and the status must still be
    // connecting after them.
    pairing_set_status(pairing, tasks[0].token, records::PairingComplete{});
    EXPECT_FALSE(pairing_mark_transferring(pairing, tasks[0].token));
    pairing_finish(pairing, tasks[0].token, records::PairingError{"old"}, false);
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingConnecting{}));

    pairing_set_status(pairing, tasks[1].token, records::PairingQr{"<svg/>", "new"});
    EXPECT_EQ(pairing_read_status(pairing, first_id),
              records::PairingStatus(records::PairingQr{"<svg/>", "new"}));
}

TEST_F(PairingStateTest, DecisionsAreTakenOnlyDuringAComparison) {
    ASSERT_TRUE(begin(first_id));
    const auto unavailable = std::unexpected(std::string(comparison_unavailable_text));
    // Still connecting, so there is no code to decide on.
    EXPECT_EQ(pairing_decide(pairing, first_id, false), unavailable);
    show_code(true);
    // A code meant for entry is not a comparison, so it takes no decision either.
    EXPECT_EQ(pairing_decide(pairing, first_id, false), unavailable);
    show_code(false);
    // A comparison is now shown, but under the other id.
    EXPECT_EQ(pairing_decide(pairing, second_id, false), unavailable);

    // A decision of true is queued for the task and leaves the status at the code; compare the
    // decision of false below.
    EXPECT_TRUE(pairing_decide(pairing, first_id, true));
    EXPECT_EQ(pairing_read_status(pairing, first_id),
              records::PairingStatus(records::PairingCode{"012345", false}));
    // The channel holds one decision and the first has not been taken, so a second is refused and
    // not queued.
    EXPECT_EQ(pairing_decide(pairing, first_id, true),
              std::unexpected(std::string(decision_in_progress_text)));
    // Taking the decision empties the channel, which is what lets the next one in.
    EXPECT_EQ(tasks[0].decisions.take(), std::optional<PairingDecision>(true));

    // A decision of false moves the status to transferring at once, before the task has taken it
    // from the channel.
    EXPECT_TRUE(pairing_decide(pairing, first_id, false));
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingTransferring{}));
    // The channel is full again, but the status is checked first and is no longer a code, hence
    // this text and not the one for a decision in progress.
    EXPECT_EQ(pairing_decide(pairing, first_id, false), unavailable);
}

TEST_F(PairingStateTest, ADecisionForAGoneTaskIsRefused) {
    ASSERT_TRUE(begin(first_id));
    show_code(false);
    // Destroys the task's end of the channel while the record still shows the code. The send then
    // fails and gives the same text as a full channel.
    tasks.clear();
    EXPECT_EQ(pairing_decide(pairing, first_id, false),
              std::unexpected(std::string(decision_in_progress_text)));
}

TEST_F(PairingStateTest, ACancelBeforeTheTransferRemovesThePairing) {
    ASSERT_TRUE(begin(first_id));
    // A cancel under another id finds nothing and must leave the current pairing running.
    EXPECT_FALSE(pairing_cancel_named(pairing, second_id));
    auto cancelled = pairing_cancel_named(pairing, first_id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->second, records::PairingStatus(records::PairingCancelled{}));
    EXPECT_TRUE(tasks[0].cancel.is_cancelled());
    // The signal returned by the cancel shares its state with the task's finished signal, so a
    // caller can wait on it for the task's end.
    tasks[0].finished.cancel();
    EXPECT_TRUE(cancelled->first.is_cancelled());
    EXPECT_FALSE(pairing.active);
}

// The status when the cancel arrives, and the one the record must show from then on.
struct CancelAfterTransferCase {
    records::PairingStatus before;
    records::PairingStatus kept;
};

TEST_F(PairingStateTest, ACancelAfterTheTransferBeganKeepsTheRecord) {
    const std::vector<CancelAfterTransferCase> cases = {
        {records::PairingTransferring{}, records::PairingUncertain{}},
        {records::PairingComplete{}, records::PairingComplete{}},
        {records::PairingError{"failed"}, records::PairingError{"failed"}},
    };
    // Each pass begins under the same id again and so replaces the record kept by the pass before.
    for (const auto& check : cases) {
        ASSERT_TRUE(begin(first_id));
        // This mark makes the cancel keep the record instead of removing it.
        ASSERT_TRUE(pairing_mark_transferring(pairing, tasks.back().token));
        pairing_set_status(pairing, tasks.back().token, check.before);
        const auto cancelled = pairing_cancel_named(pairing, first_id);
        ASSERT_TRUE(cancelled);
        // A transfer cut off midway may or may not have reached the phone, so it becomes
        // uncertain; an outcome already reported stays as it is.
        EXPECT_EQ(cancelled->second, check.kept);
        EXPECT_EQ(pairing_read_status(pairing, first_id), check.kept);
        // Later reports of the cancelled task change nothing.
        pairing_finish(pairing, tasks.back().token, records::PairingComplete{}, false);
        EXPECT_EQ(pairing_read_status(pairing, first_id), check.kept);
    }
}

// The last argument of pairing_finish lets the report turn into uncertain, but only after the
// transfer was marked. True before the mark keeps expired, false after it keeps the error, and
// true after it gives uncertain.
TEST_F(PairingStateTest, TheFinalReportBecomesUncertainOnceTheTransferBegan) {
    ASSERT_TRUE(begin(first_id));
    pairing_finish(pairing, tasks.back().token, records::PairingExpired{}, true);
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingExpired{}));
    ASSERT_TRUE(pairing_mark_transferring(pairing, tasks.back().token));
    pairing_finish(pairing, tasks.back().token, records::PairingError{"Failed"}, false);
    EXPECT_EQ(pairing_read_status(pairing, first_id),
              records::PairingStatus(records::PairingError{"Failed"}));
    pairing_finish(pairing, tasks.back().token, records::PairingExpired{}, true);
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingUncertain{}));
}

TEST_F(PairingStateTest, SignOutCancelsAndRefusesNewPairings) {
    ASSERT_TRUE(begin(first_id));
    pairing_cancel_on_sign_out(pairing);
    EXPECT_TRUE(tasks[0].cancel.is_cancelled());
    EXPECT_EQ(pairing_read_status(pairing, first_id), records::PairingStatus(records::PairingCancelled{}));
    // Sign-out also bars later pairings, and the starter is not called for the refused one.
    EXPECT_EQ(begin(second_id), std::unexpected(std::string(signing_out_text)));
    EXPECT_EQ(tasks.size(), 1u);
}

TEST_F(PairingStateTest, ClosingTheMainWindowCancelsWithoutWaiting) {
    // With no pairing active the call does nothing harmful.
    pairing_cancel_on_main_close(pairing);
    ASSERT_TRUE(begin(first_id));
    pairing_cancel_on_main_close(pairing);
    EXPECT_TRUE(tasks[0].cancel.is_cancelled());
    EXPECT_FALSE(pairing.active);
    // Unlike sign-out, closing the window leaves new pairings possible.
    EXPECT_TRUE(begin(second_id));
}

}  // namespace
}  // namespace zuvo::app::pairing
