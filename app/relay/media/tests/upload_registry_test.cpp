/*
 * Pins how the registry begins, cancels and finishes transfers by id, on a clock moved by hand so
 * that ages are exact. A begin answers with a receiver, with the news that a cancel came first, or
 * with a refusal text. The fixture's three helpers ask through begin itself, so a question also
 * changes the registry: it may register the id or use up an early cancel, and the order of the
 * expectations matters.
 */
#include "app/relay/media/upload_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/manual_clock.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;

class UploadRegistryTest : public ::testing::Test {
protected:
    // Declared before the registry, whose initializer copies this pointer; members are built in
    // declaration order.
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    Uploads registry{clock};

    // With any other answer the expectation names the id, and std::get then throws, so the test
    // stops there.
    platform::CancelReceiver begun(std::string_view id) {
        auto answer = registry.begin(id);
        EXPECT_TRUE(std::holds_alternative<platform::CancelReceiver>(answer)) << id;
        return std::get<platform::CancelReceiver>(std::move(answer));
    }
    bool already_cancelled(std::string_view id) {
        return std::holds_alternative<AlreadyCancelled>(registry.begin(id));
    }
    // An empty string means that begin did not refuse; the id may then have been registered.
    std::string refusal(std::string_view id) {
        auto answer = registry.begin(id);
        return std::holds_alternative<std::string>(answer) ? std::get<std::string>(answer) : "";
    }
};

TEST_F(UploadRegistryTest, AnEarlyCancelAnswersTheNextBeginOnceWhateverItsAge) {
    registry.cancel("early");
    EXPECT_TRUE(already_cancelled("early"));
    // Consumed: the next begin registers the transfer.
    EXPECT_FALSE(begun("early").has_fired());

    registry.cancel("later");
    clock->advance(10min);
    EXPECT_TRUE(already_cancelled("later"));
}

// Only a cancel prunes here, not the passing of time alone: "old" is 61 s old when "other" arrives
// and is forgotten, so its begin registers a transfer.
TEST_F(UploadRegistryTest, ACancelOfAnotherIdPrunesEarlyCancelsOfAMinuteOrMore) {
    registry.cancel("old");
    clock->advance(61s);
    registry.cancel("other");
    EXPECT_FALSE(begun("old").has_fired());
    EXPECT_TRUE(already_cancelled("other"));
}

TEST_F(UploadRegistryTest, EarlyCancelsAreTrimmedToSixtyFourAndARepeatRenewsItsTime) {
    for (int index = 0; index < 65; ++index) {
        registry.cancel("id-" + std::to_string(index));
    }
    int remembered = 0;
    for (int index = 0; index < 65; ++index) {
        // The one id that was trimmed is registered by this begin instead, so 65 cancels count as
        // 64.
        remembered += already_cancelled("id-" + std::to_string(index)) ? 1 : 0;
    }
    EXPECT_EQ(remembered, 64);

    registry.cancel("renewed");
    clock->advance(50s);
    registry.cancel("renewed");
    clock->advance(20s);
    // 70 s after its first cancel, 20 s after its renewal: a prune keeps it.
    registry.cancel("pruning");
    EXPECT_TRUE(already_cancelled("renewed"));
}

TEST_F(UploadRegistryTest, SixtyFourActiveTransfersFillTheRegistryAndDuplicatesAreRefusedFirst) {
    std::vector<platform::CancelReceiver> receivers;
    for (int index = 0; index < 64; ++index) {
        receivers.push_back(begun("active-" + std::to_string(index)));
    }
    EXPECT_EQ(refusal("active-64"), "Uploads are busy");
    // The registry is full here as well, so this text shows that the duplicate test comes before
    // the capacity test.
    EXPECT_EQ(refusal("active-3"), "Upload is already in progress");
}

TEST_F(UploadRegistryTest, CancelFinishAndCancelAllFireReceiversAndLeaveEarlyCancels) {
    const auto cancelled = begun("cancelled");
    registry.cancel("cancelled");
    EXPECT_TRUE(cancelled.has_fired());
    // An active id that was cancelled is not remembered as cancelled early.
    EXPECT_FALSE(begun("cancelled").has_fired());

    const auto finished = begun("finished");
    registry.finish("finished");
    EXPECT_TRUE(finished.has_fired());
    // Finishing an id that was never begun must be harmless.
    registry.finish("never-begun");

    registry.cancel("early");
    const auto first = begun("first");
    const auto second = begun("second");
    registry.cancel_all();
    EXPECT_TRUE(first.has_fired());
    EXPECT_TRUE(second.has_fired());
    EXPECT_TRUE(already_cancelled("early"));
    // Cancelling all also frees the ids, so the same id begins again with a fresh receiver.
    EXPECT_FALSE(begun("first").has_fired());
}

}  // namespace
}  // namespace zuvo::app::relay::media
