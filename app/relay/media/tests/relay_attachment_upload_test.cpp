// The attachment PUT against the loopback test relay, in process, with a signer of its own.
#include "app/relay/media/relay_attachment_upload.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "testing/app/relay_fixture.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media::attachment_tests {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using Sent = std::expected<RelayResponse, std::string>;

// The relay and its client come from the base fixture. Each test must write `file` itself before
// sending, since only its path is set up here.
class RelayAttachmentUploadTest : public testing::RelayClientTest {
protected:
    // Sends `file` announced as `size` bytes with the given type.
    Sent send(std::uint64_t size, std::optional<std::string> content_type = std::nullopt,
              std::shared_ptr<RelayEventSigner> signer = std::make_shared<testing::KeySigner>()) {
        // Nothing fires this sender, so an upload made through send() ends by its reply or by a
        // failure.
        auto [sender, receiver] = platform::make_one_shot_cancel();
        // The digest is a fixed text, not the hash of the file. The tests expect it back unchanged
        // in X-SHA-256, so it must be sent as given.
        RelayAttachment attachment{*url::Url::parse(relay->url("/upload")), file, size, std::string(64, 'a'),
                                   std::move(content_type)};
        return runtime.run_to_completion(
            send_relay_attachment(std::move(signer), *client, std::move(attachment), std::nullopt, receiver));
    }

    testing::TemporaryFolder folder;
    // Built from `folder`, which must stay declared above it because members are initialised in
    // declaration order.
    std::filesystem::path file = folder / "source";
    platform::Runtime runtime;
};

TEST_F(RelayAttachmentUploadTest, OnlyValidMimeTypesAreSentAsGiven) {
    testing::write_file(file, "abc");
    // A missing, empty or malformed type falls back to application/octet-stream. A space after the
    // slash or a second slash is enough to make it malformed.
    const struct {
        std::optional<std::string> given;
        std::string sent;
    } cases[] = {
        {"image/png", "image/png"},
        {"application/vnd.api+json", "application/vnd.api+json"},
        {std::nullopt, "application/octet-stream"},
        {"", "application/octet-stream"},
        {"image", "application/octet-stream"},
        {"image/", "application/octet-stream"},
        {"image/ png", "application/octet-stream"},
        {"image/png/x", "application/octet-stream"},
    };
    for (const auto& entry : cases) {
        // Stops the test on failure, because back() below needs a logged request.
        ASSERT_TRUE(send(3, entry.given)) << entry.sent;
        const auto received = relay->requests().back();
        EXPECT_EQ(received.header("Content-Type"), entry.sent) << entry.given.value_or("none");
        EXPECT_EQ(received.header("X-SHA-256"), std::string(64, 'a'));
        EXPECT_EQ(received.body, "abc");
    }
}

TEST_F(RelayAttachmentUploadTest, TheRelaysAnswerComesBackWhateverItsStatusUnderItsCap) {
    testing::write_file(file, "abc");
    // The body is 310 bytes long: 8 before the run of u, 300 in it and 2 after.
    const std::string created = R"({"url":")" + std::string(300, 'u') + R"("})";
    relay->enqueue(ScriptedReply::with_body(201, created));
    EXPECT_EQ(send(3), (RelayResponse{201, {{"content-type", "application/json"}}, created}));
    // An empty content type leaves the reply without that header, hence the empty header list. The
    // 413 is still a value, not an error.
    relay->enqueue(ScriptedReply::with_body(413, "too big", ""));
    EXPECT_EQ(send(3), (RelayResponse{413, {}, "too big"}));
    // One byte over 8 KiB: the whole reply becomes an error, even with status 200, and is not cut
    // short.
    relay->enqueue(ScriptedReply::with_body(200, std::string(8193, 'x')));
    EXPECT_EQ(send(3), Sent(std::unexpected("Relay response is too large")));
}

TEST_F(RelayAttachmentUploadTest, FailuresBeforeAndWhileSendingHaveTheirTexts) {
    testing::write_file(file, "abcd");
    const auto before = relay->requests().size();
    // The file holds 4 bytes, so announcing 3 is too few and announcing 5 is too many.
    EXPECT_EQ(send(3), Sent(std::unexpected("Upload did not finish")));
    EXPECT_EQ(send(5), Sent(std::unexpected("Upload did not finish")));
    EXPECT_EQ(send(0), Sent(std::unexpected("File exceeds the supported upload limit")));
    // One byte over 500 MiB (524,288,000). The file is still 4 bytes, so the limit is judged on
    // the announced size, before any mismatch with the file.
    EXPECT_EQ(send(524'288'001), Sent(std::unexpected("File exceeds the supported upload limit")));
    EXPECT_EQ(send(4, std::nullopt, std::make_shared<testing::KeySigner>("Sign in first")),
              Sent(std::unexpected("Sign in first")));
    // The size sent next matches what was written, which leaves the missing file as the only cause
    // of the error.
    std::filesystem::remove(file);
    EXPECT_EQ(send(4), Sent(std::unexpected("Media preparation could not access temporary storage")));
    EXPECT_EQ(relay->requests().size(), before);
}

TEST_F(RelayAttachmentUploadTest, ACancelEndsTheCallAtOnceWhereverItStands) {
    testing::write_file(file, "abc");
    auto [early_sender, early_receiver] = platform::make_one_shot_cancel();
    // Fired before the upload starts, so the call must end without the relay logging a request.
    early_sender.fire();
    RelayAttachment attachment{*url::Url::parse(relay->url("/upload")), file, 3, std::string(64, 'a'), {}};
    EXPECT_EQ(runtime.run_to_completion(send_relay_attachment(std::make_shared<testing::KeySigner>(), *client,
                                                              attachment, std::nullopt, early_receiver)),
              Sent(std::unexpected("Upload cancelled")));
    EXPECT_TRUE(relay->requests().empty());

    relay->enqueue(ScriptedReply::never_answer());
    auto [sender, receiver] = platform::make_one_shot_cancel();
    // Spawned with a future, because this thread has to stay free to fire the cancel while the
    // upload waits.
    auto sending =
        platform::asio::co_spawn(runtime.io_context(),
                                 send_relay_attachment(std::make_shared<testing::KeySigner>(), *client,
                                                       attachment, std::nullopt, receiver),
                                 platform::asio::use_future);
    // Once the relay has logged the request, the cancel is sure to hit an upload that is waiting
    // for its answer.
    ASSERT_EQ(relay->wait_for_requests(1, 5s).size(), 1u);
    const auto fired = std::chrono::steady_clock::now();
    sender.fire();
    // Checked before get(), which would otherwise block for as long as a stuck upload did.
    ASSERT_EQ(sending.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sending.get(), Sent(std::unexpected("Upload cancelled")));
    EXPECT_LT(std::chrono::steady_clock::now() - fired, 2s);
}

}  // namespace
}  // namespace zuvo::app::relay::media::attachment_tests
