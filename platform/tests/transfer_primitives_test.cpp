#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/counting_semaphore.hpp"
#include "platform/lock_file.hpp"
#include "platform/one_shot_cancel.hpp"
#include "platform/runtime.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::platform {
namespace {

TEST(OneShotCancel, FiresWhenSentOrWhenTheSenderIsDroppedAndWakesAWaiter) {
    auto [sent, sent_receiver] = make_one_shot_cancel();
    EXPECT_FALSE(sent_receiver.has_fired());
    sent.fire();
    EXPECT_TRUE(sent_receiver.has_fired());
    sent.fire();

    std::optional<CancelReceiver> dropped_receiver;
    {
        auto [dropped, receiver] = make_one_shot_cancel();
        dropped_receiver.emplace(receiver);
        EXPECT_FALSE(dropped_receiver->has_fired());
    }
    EXPECT_TRUE(dropped_receiver->has_fired());

    // Firing after the receiver is gone does nothing.
    auto [lonely, gone] = make_one_shot_cancel();
    { auto discarded = std::move(gone); }
    lonely.fire();

    Runtime runtime;
    auto [waker, waited] = make_one_shot_cancel();
    auto woken = asio::co_spawn(runtime.io_context(), waited.wait(), asio::use_future);
    EXPECT_EQ(woken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    { auto finished = std::move(waker); }
    EXPECT_EQ(woken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(CountingSemaphore, HandsOutItsPermitsWithoutWaitingAndTakesThemBackWhenDropped) {
    std::optional<SemaphorePermit> outliving;
    {
        CountingSemaphore semaphore(2);
        std::vector<SemaphorePermit> permits;
        for (int index = 0; index < 2; ++index) {
            auto permit = semaphore.try_take();
            ASSERT_TRUE(permit.has_value());
            permits.push_back(std::move(*permit));
        }
        EXPECT_FALSE(semaphore.try_take().has_value());
        permits.pop_back();
        EXPECT_EQ(semaphore.available(), 1u);
        outliving = semaphore.try_take();
        EXPECT_EQ(semaphore.available(), 0u);
    }
    outliving.reset();
}

TEST(LockFile, AnExistingOnlyOpenCreatesNothing) {
    testing::TemporaryFolder folder;
    const auto missing = LockFile::open(folder / "missing", LockFileCreation::ExistingOnly);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    ASSERT_TRUE(LockFile::open(folder / "made").has_value());
    EXPECT_TRUE(LockFile::open(folder / "made", LockFileCreation::ExistingOnly).has_value());
}

}  // namespace
}  // namespace zuvo::platform
