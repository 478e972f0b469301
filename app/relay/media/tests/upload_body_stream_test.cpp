/*
 * Exercises `read_upload_spool`, which turns an open spool file into a stream of pieces and
 * reports progress on an optional channel. `pull_all` writes a file, drains the stream and gathers
 * sizes, bytes and any failure, while the page records the channel's events. The file's real size
 * and the announced total are given separately, so a file that grew or shrank can be imitated. As
 * events pile up on a page, tests swap in a new one before a further run.
 */
#include "app/relay/media/upload_body_stream.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/no_follow.hpp"
#include "testing/recording_shell.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media {
namespace {

// A page that keeps the events of its channels.
class ProgressPage final : public platform::shell::PageConnection {
public:
    // Does nothing, because the stream reports through channel events and these tests expect no
    // answers.
    void answer(platform::shell::CallbackId, std::optional<platform::shell::CallbackId>,
                platform::shell::AnswerKind, json::WrittenJson) override {}
    // The event is stored as a parsed value, so tests compare its content and not its text. The
    // mutex guards the list here and in `events`, which returns a copy.
    void send_channel_event(platform::shell::ChannelId, json::WrittenJson event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(zuvo::testing::page_value(event));
    }
    std::vector<nlohmann::json> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_events;
};

struct Pulled {
    std::vector<std::size_t> pieces;
    std::string bytes;
    std::optional<std::string> failure;
};

class UploadBodyStreamTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    std::shared_ptr<ProgressPage> page = std::make_shared<ProgressPage>();

    // `total` is what the stream is told to expect, and `file_size` is what is really on disk.
    Pulled pull_all(std::size_t file_size, std::uint64_t total, bool with_progress = true) {
        const auto path = folder / "source";
        std::string content(file_size, '\0');
        for (std::size_t index = 0; index < file_size; ++index) {
            // The pattern repeats after 253 bytes, which does not divide 65,536, so a piece
            // delivered twice or out of place would change the joined bytes.
            content[index] = static_cast<char>(index % 253);
        }
        testing::write_file(path, content);
        auto file = platform::open_no_follow(path, platform::OpenPurpose::ReadFile);
        EXPECT_TRUE(file.has_value());
        std::optional<platform::shell::EventChannel> progress;
        if (with_progress) {
            progress.emplace(page, 9);
        }
        auto stream = read_upload_spool(std::move(*file), total, progress);
        Pulled pulled;
        // A pull has three outcomes: an empty optional ends the stream, an inner error is a
        // failure, and otherwise there is data. After a failure the loop pulls again, so the
        // stream must then end by itself.
        while (auto piece = stream.pull()) {
            if (!*piece) {
                pulled.failure = piece->error();
                continue;
            }
            pulled.pieces.push_back((*piece)->size());
            pulled.bytes.append(reinterpret_cast<const char*>((*piece)->data()), (*piece)->size());
        }
        // A finished stream must stay finished when it is pulled again.
        EXPECT_FALSE(stream.pull().has_value());
        // After a failure only part of the content may have arrived, so the bytes are compared for
        // complete runs only.
        if (!pulled.failure) {
            EXPECT_EQ(pulled.bytes, content);
        }
        return pulled;
    }
};

nlohmann::json progress(std::uint64_t sent, std::uint64_t total) {
    return {{"sent", sent}, {"total", total}};
}

TEST_F(UploadBodyStreamTest, YieldsPiecesOfAtMost64KiBWithAMessageForEachNewPercentage) {
    const auto one = pull_all(1, 1);
    EXPECT_EQ(one.pieces, std::vector<std::size_t>{1});
    EXPECT_EQ(page->events(), std::vector{progress(1, 1)});

    page = std::make_shared<ProgressPage>();
    // One byte over the piece size gives two pieces. The first brings the upload to 99 percent and
    // the second to 100, so each has its own event.
    const auto two = pull_all(65'537, 65'537);
    EXPECT_EQ(two.pieces, (std::vector<std::size_t>{65'536, 1}));
    EXPECT_EQ(page->events(), (std::vector{progress(65'536, 65'537), progress(65'537, 65'537)}));
}

TEST_F(UploadBodyStreamTest, ALargeFileReportsZeroPercentFirstAndThenEachWholePercentOnce) {
    // The 5 extra bytes make a 101st piece and keep each full piece just below a whole percent.
    // After one piece the share rounds down to 0, after 100 pieces to 99, and the last 5 bytes
    // make it 100, which gives 101 different values.
    const std::uint64_t total = 100 * 65'536 + 5;
    const auto pulled = pull_all(total, total);
    EXPECT_EQ(pulled.pieces.size(), 101u);
    const auto events = page->events();
    ASSERT_EQ(events.size(), 101u);
    EXPECT_EQ(events.front(), progress(65'536, total));
    EXPECT_EQ(events[1], progress(2 * 65'536, total));
    EXPECT_EQ(events.back(), progress(total, total));
    // 101 can never be a percentage, so the first event passes the comparison even though it
    // stands for 0.
    std::uint64_t previous = 101;
    for (const auto& event : events) {
        const std::uint64_t percentage = event["sent"].get<std::uint64_t>() * 100 / total;
        EXPECT_NE(percentage, previous);
        previous = percentage;
    }
}

TEST_F(UploadBodyStreamTest, AFileThatChangedSizeFailsWithoutAProgressMessageForTheFailure) {
    // The announced 65,536 bytes are delivered and reported as usual; the extra byte is noticed
    // only on the following pull.
    const auto longer = pull_all(65'537, 65'536);
    EXPECT_EQ(longer.failure, "Upload spool changed");
    EXPECT_EQ(longer.pieces, std::vector<std::size_t>{65'536});
    EXPECT_EQ(page->events(), std::vector{progress(65'536, 65'536)});

    page = std::make_shared<ProgressPage>();
    // All 10 bytes on disk are delivered first, with an event for 90 percent. The failure comes
    // when the file ends one byte short of the total.
    const auto shorter = pull_all(10, 11);
    EXPECT_EQ(shorter.failure, "Upload spool was truncated");
    EXPECT_EQ(shorter.pieces, std::vector<std::size_t>{10});
    EXPECT_EQ(page->events(), std::vector{progress(10, 11)});

    page = std::make_shared<ProgressPage>();
    // Without a channel the pieces are the same and the page stays silent.
    const auto quiet = pull_all(65'537, 65'537, false);
    EXPECT_EQ(quiet.pieces, (std::vector<std::size_t>{65'536, 1}));
    EXPECT_TRUE(page->events().empty());
}

}  // namespace
}  // namespace zuvo::app::relay::media
