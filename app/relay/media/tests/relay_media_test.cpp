// Relay media through the fetch, the block cache and the spools, judged by the test relay's
// request log: what is asked, how often, and what the callers get back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/relay/media/media_block_cache.hpp"
#include "app/relay/media/media_spool.hpp"
#include "app/relay/media/relay_media_fetch.hpp"
#include "core/crypto/keys.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/manual_clock.hpp"
#include "testing/relay/relay_media_store.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;
using testing::MediaServing;
using testing::StoredMedia;

// The block size the download tests count in: ranges go to the relay in whole blocks of this many
// bytes.
constexpr std::uint64_t mebibyte = 1'048'576;

std::string header_value(const MediaHeaders& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (header.name == name) {
            return header.value;
        }
    }
    return "<none>";
}

// The Range text for one block, with both ends counted: index 1 gives bytes=1048576-2097151. It is
// not cut to the file's size, and the last block of a file is expected to be asked for in full
// too.
std::string block_range(std::uint64_t index) {
    return "bytes=" + std::to_string(index * mebibyte) + "-" + std::to_string((index + 1) * mebibyte - 1);
}

// Joins a loopback relay, a media store that answers for it, and the client, block cache and
// spools under test. Tests add media to the store, download it, then read the store's list of
// asked ranges to see what really went out. The cache and spools are new for each test, so each
// starts cold.
class RelayMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        // The store needs the relay's port, which is known only after the start, and the public
        // key that belongs to the signer's secret key.
        store = std::make_unique<testing::RelayMediaStore>(
            "127.0.0.1:" + std::to_string(relay->port()),
            *crypto::public_key_hex(testing::KeySigner::secret_key()));
        relay->set_responder(store->responder());
        client = testing::client_for(*relay);
        // Holds plain pointers to the client, the cache and the spools, so these must outlive
        // every download still running.
        sources = {{signer, client.get()}, &blocks, &spools};
    }

    void TearDown() override {
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(store->refusals().empty()) << store->refusals().front();
        // Spools still being written wait on connections the relay holds open. Closing the relay
        // ends them, and the runtime then lets them finish while the spools, the cache and the
        // client they use are still here.
        relay.reset();
        runtime.stop();
    }

    url::Url media_url(const std::string& name) { return *url::Url::parse(relay->url("/media/" + name)); }

    // Returns the name the store knows the file by, which is what the download helpers take.
    std::string add(std::string seed, StoredMedia media, std::string suffix = "") {
        std::string name = testing::media_file_name(seed, suffix);
        store->add(name, std::move(media));
        return name;
    }

    // Returns at once with a future, so that downloads can overlap or one can wait while the test
    // acts on the relay. Both ends of the range count.
    std::future<std::expected<MediaAnswer, MediaStatus>> start_download(const std::string& name,
                                                                        std::uint64_t first,
                                                                        std::uint64_t last) {
        return platform::asio::co_spawn(
            runtime.io_context(),
            download_media_blocks(sources, media_url(name), first, last, media_spool_size_cap),
            platform::asio::use_future);
    }

    // The blocking form of start_download, for steps that need the answer before they go on.
    std::expected<MediaAnswer, MediaStatus> download(const std::string& name, std::uint64_t first,
                                                     std::uint64_t last) {
        return runtime.run_to_completion(
            download_media_blocks(sources, media_url(name), first, last, media_spool_size_cap));
    }

    // Goes straight to the fetch with no Range, past the block cache and the spools.
    std::expected<MediaAnswer, MediaStatus> whole(const std::string& name, MediaAccess access) {
        return runtime.run_to_completion(fetch_relay_media_answer(access, media_url(name), std::nullopt));
    }

    // Media requests the relay has received (the log counts every request).
    std::size_t relay_requests() const { return relay->requests().size(); }

    // Stands still until a test advances it, so spools do not grow idle by real time.
    testing::ManualClock clock;
    std::unique_ptr<testing::TestRelay> relay;
    std::unique_ptr<testing::RelayMediaStore> store;
    std::unique_ptr<RelayHttpClient> client;
    std::shared_ptr<testing::KeySigner> signer = std::make_shared<testing::KeySigner>();
    MediaBlockCache blocks;
    platform::Runtime runtime;
    // Takes the clock and the runtime's pool, so both must be declared above it; they are then
    // also destroyed after it.
    MediaSpools spools{clock, runtime.blocking_pool()};
    MediaSources sources;
};

TEST_F(RelayMediaTest, AWholeFileComesWithTheFixedHeadersAndTheCapsHold) {
    const std::string bytes = testing::patterned_bytes(3000);
    // The type comes back as image/png: lower-cased and without its parameter.
    const auto image = add("image", testing::stored_media(bytes, "Image/PNG; charset=binary"));
    const auto answer = whole(image, {signer, client.get()});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, bytes);
    // Compares the whole list, so an extra header or a changed order fails as well.
    EXPECT_EQ(answer->headers, (MediaHeaders{{"Content-Type", "image/png"},
                                             {"Accept-Ranges", "bytes"},
                                             {"Cache-Control", "private, max-age=3600"},
                                             {"X-Content-Type-Options", "nosniff"}}));
    // Only the authorisation went out: no Range, no cookie, nothing of the client's own.
    const auto sent = relay->requests().back();
    EXPECT_TRUE(sent.header("Authorization").has_value());
    EXPECT_FALSE(sent.header("Range").has_value());
    EXPECT_FALSE(sent.header("Cookie").has_value());

    // Announced over the cap: refused before the body; 206 blocks are capped at 1 MiB whatever
    // the caller allows.
    auto huge = testing::stored_media("small body", "image/png");
    // The real body is tiny, so only the announced length can cause the 413.
    huge.announced_size = whole_media_answer_cap + 1;
    EXPECT_EQ(whole(add("huge", huge), {signer, client.get()}), std::unexpected(MediaStatus{413}));
    relay->enqueue([] {
        auto reply = testing::ScriptedReply::with_body(206, std::string(mebibyte + 1, 'a'), "image/png");
        // Agrees with the body: 0-1048576 is 1,048,577 bytes, one more than the cap.
        reply.headers.push_back({"Content-Range", "bytes 0-1048576/2000000"});
        return reply;
    }());
    EXPECT_EQ(runtime.run_to_completion(
                  fetch_relay_media_answer({signer, client.get()}, media_url(image), "bytes=0-1")),
              std::unexpected(MediaStatus{413}));

    // The relay's own statuses pass through; no identity to sign with is 401 with nothing sent.
    EXPECT_EQ(whole(testing::media_file_name("absent"), {signer, client.get()}),
              std::unexpected(MediaStatus{404}));
    // A queued reply is used before the store's responder, which would have answered 200 for this
    // file.
    relay->enqueue(testing::ScriptedReply::with_body(204, "", ""));
    // A 204 has no media to hand on, so it comes back as an error status although it is a success
    // code.
    EXPECT_EQ(whole(image, {signer, client.get()}), std::unexpected(MediaStatus{204}));
    const std::size_t before = relay_requests();
    const auto refusing = std::make_shared<testing::KeySigner>("Sign in first");
    EXPECT_EQ(whole(image, {refusing, client.get()}), std::unexpected(MediaStatus{401}));
    EXPECT_EQ(relay_requests(), before);
}

TEST_F(RelayMediaTest, BlocksAreAskedForWholeAndAlignedAndJoinedAcrossABoundary) {
    // Two full blocks and a third of 12,345 bytes, 2,109,497 bytes in all.
    const std::uint64_t size = 2 * mebibyte + 12'345;
    const std::string bytes = testing::patterned_bytes(size);
    const auto audio = add("audio", testing::stored_media(bytes, "audio/ogg"));
    // Takes the last 100 bytes of block 0 and the first 100 of block 1: 1048476 to 1048675, 200
    // bytes joined from two blocks.
    const std::uint64_t first = mebibyte - 100;
    const std::uint64_t last = mebibyte + 99;
    const auto joined = download(audio, first, last);
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->status, 206);
    EXPECT_EQ(joined->body, bytes.substr(first, 200));
    EXPECT_EQ(header_value(joined->headers, "Content-Range"),
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    EXPECT_EQ(header_value(joined->headers, "Content-Type"), "audio/ogg");
    EXPECT_EQ(store->ranges_asked(), (std::vector<std::string>{block_range(0), block_range(1)}));

    // Cached blocks cost nothing; a last byte past the end is cut there; the end itself is 416.
    const auto tail = download(audio, mebibyte, size + 50);
    ASSERT_TRUE(tail) << tail.error();
    EXPECT_EQ(tail->body, bytes.substr(mebibyte));
    EXPECT_EQ(
        header_value(tail->headers, "Content-Range"),
        "bytes " + std::to_string(mebibyte) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    // Byte `size` is one past the end. It falls in block 2, now cached, so the 416 costs no
    // further request, as the list below shows.
    EXPECT_EQ(download(audio, size, size + 10), std::unexpected(MediaStatus{416}));
    EXPECT_EQ(store->ranges_asked(),
              (std::vector<std::string>{block_range(0), block_range(1), block_range(2)}));
}

TEST_F(RelayMediaTest, SimultaneousCallsShareOneRequestAndTheThirtyThirdBlockEvictsTheFirst) {
    // One block more than the cache keeps.
    const std::uint64_t size = 33 * mebibyte;
    const std::string bytes = testing::patterned_bytes(size);
    const auto video = add("long video", testing::stored_media(bytes, "video/webm"));
    // Both ranges lie in block 0. Whether the second call joins the first one's request or finds
    // the block cached, the relay must see a single request.
    auto one = start_download(video, 10, 20);
    auto other = start_download(video, 30, 40);
    ASSERT_TRUE(one.get());
    ASSERT_TRUE(other.get());
    EXPECT_EQ(store->ranges_asked(), std::vector<std::string>{block_range(0)});

    // One byte is enough to bring in a whole block. Blocks 1 to 32 follow block 0, and the last of
    // them pushes block 0 out.
    for (std::uint64_t index = 1; index < 33; ++index) {
        ASSERT_TRUE(download(video, index * mebibyte, index * mebibyte));
    }
    EXPECT_EQ(store->ranges_asked().size(), 33u);
    const auto again = download(video, 0, 9);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, bytes.substr(0, 10));
    // The 34th request is block 0 again, which shows it had been evicted.
    EXPECT_EQ(store->ranges_asked().size(), 34u);
    EXPECT_EQ(store->ranges_asked().back(), block_range(0));
}

TEST_F(RelayMediaTest, AMismatchedBlockIs502AndIsAskedForAgain) {
    const auto image = add("mismatch", testing::stored_media(testing::patterned_bytes(5000), "image/webp",
                                                             MediaServing::WrongContentRange));
    EXPECT_EQ(download(image, 0, 10), std::unexpected(MediaStatus{502}));
    // The second call reaches the relay again, so a failed block is not kept in the cache.
    EXPECT_EQ(download(image, 0, 10), std::unexpected(MediaStatus{502}));
    EXPECT_EQ(store->ranges_asked().size(), 2u);
}

TEST_F(RelayMediaTest, AWholeDocumentIsAnsweredWholeAsAnAttachmentAndNotCached) {
    const std::string bytes = testing::patterned_bytes(70'000);
    // The store ignores the Range and sends all 70,000 bytes, so asking for 100-200 yields a 200
    // with the full file. The PDF type is replaced by a plain binary one.
    const auto document =
        add("document", testing::stored_media(bytes, "application/pdf", MediaServing::IgnoreRange), "pdf");
    // The second round has to ask the relay again, which gives two requests in all.
    for (int round = 0; round < 2; ++round) {
        const auto answer = download(document, 100, 200);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, bytes);
        EXPECT_EQ(header_value(answer->headers, "Content-Type"), "application/octet-stream");
        EXPECT_EQ(header_value(answer->headers, "Content-Disposition"), "attachment");
    }
    EXPECT_EQ(store->ranges_asked().size(), 2u);
}

TEST_F(RelayMediaTest, AVideoSentWholeIsSpooledOnceAndReadersAreAnsweredAsItsBytesArrive) {
    const std::uint64_t size = 3 * mebibyte;
    const std::string bytes = testing::patterned_bytes(size);
    auto held = testing::stored_media(bytes, "video/mp4", MediaServing::HoldWhole);
    // The relay stops after 1.5 MiB: bytes 0-99 are on this side of the stop, the last 100 of the
    // 3 MiB are beyond it.
    held.held_after = mebibyte + mebibyte / 2;
    const auto video = add("held video", held);

    // The head of the file is there long before the rest.
    const auto head = download(video, 0, 99);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 206);
    EXPECT_EQ(head->body, bytes.substr(0, 100));
    EXPECT_EQ(header_value(head->headers, "Content-Range"), "bytes 0-99/" + std::to_string(size));
    EXPECT_EQ(header_value(head->headers, "Content-Disposition"), "<none>");

    auto tail = start_download(video, size - 100, size + 100);
    // Must come before the release: the timeout shows that the reader waits for bytes that have
    // not arrived.
    EXPECT_EQ(tail.wait_for(200ms), std::future_status::timeout);
    relay->release_held_replies();
    const auto answered = tail.get();
    ASSERT_TRUE(answered) << answered.error();
    // The range asked for ran 101 bytes past the last byte and was cut there, leaving 100 bytes.
    EXPECT_EQ(answered->body, bytes.substr(size - 100));
    // Head and tail were both served from one request to the relay.
    EXPECT_EQ(store->ranges_asked().size(), 1u);
}

TEST_F(RelayMediaTest, AThirdVideoPushesOutTheLeastRecentlyUsedSpoolAndItsWaitingReaderGets503) {
    const std::uint64_t size = 3 * mebibyte;
    auto held = testing::stored_media(testing::patterned_bytes(size), "video/mp4", MediaServing::HoldWhole);
    // Each video stalls half-way, so its spool is still being written when the next one starts.
    held.held_after = mebibyte + mebibyte / 2;
    const auto first = add("first", held);
    const auto second = add("second", held);
    const auto third = add("third", held);
    ASSERT_TRUE(download(first, 0, 9));
    auto waiting = start_download(first, size - 10, size - 1);
    // Gives the reader time to settle into its wait, and shows that its bytes are not there yet.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    // Two spools now exist and the first is the one used longest ago, so the third download ends
    // it.
    ASSERT_TRUE(download(second, 0, 9));
    const auto newest = download(third, 0, 9);
    ASSERT_TRUE(newest) << newest.error();
    EXPECT_EQ(waiting.get(), std::unexpected(MediaStatus{503}));
    // One request for each video: the reader that got 503 did not start the first one again.
    EXPECT_EQ(store->ranges_asked().size(), 3u);
}

TEST_F(RelayMediaTest, ASpoolIdleForAMinuteEndsAndAShortBodyIs502) {
    const std::uint64_t size = 2 * mebibyte;
    const auto video = add("idle video", testing::stored_media(testing::patterned_bytes(size), "video/mp4",
                                                               MediaServing::IgnoreRange));
    ASSERT_TRUE(download(video, 0, 9));
    // Reading the last bytes waits until the whole file has arrived, so the spool is complete
    // before the clock moves.
    ASSERT_TRUE(download(video, size - 10, size - 1));
    EXPECT_EQ(store->ranges_asked().size(), 1u);
    clock.advance(60s);
    // The spool ends in the background, so the loop polls for it. The deadline uses real time
    // because the manual clock no longer moves. If the spool were still there afterwards, the
    // request count below would stay at 1.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (spools.find(media_url(video)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(download(video, 0, 9));
    EXPECT_EQ(store->ranges_asked().size(), 2u);

    auto cut = testing::stored_media(testing::patterned_bytes(size), "video/mp4", MediaServing::CutWhole);
    // The body breaks off after 1,048,586 bytes, far short of the last ten of 2 MiB, so the reader
    // gets 502 instead of waiting on.
    cut.held_after = mebibyte + 10;
    EXPECT_EQ(download(add("cut video", cut), size - 10, size - 1), std::unexpected(MediaStatus{502}));
}

}  // namespace
}  // namespace zuvo::app::relay::media
