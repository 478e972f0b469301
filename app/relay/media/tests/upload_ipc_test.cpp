/*
 * Drives the intake commands of a headless host over its JSON line session and compares the
 * answers with what lies on disk. An intake is opened with a declared size, filled by chunks at
 * rising offsets, and ended by a cancel, a failed chunk or the end of the process. The helpers
 * number each call and wait for its answer, so disk checks follow a known state. All sessions of
 * one test share a private home folder, which lets several copies meet in the same spool root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/base64.hpp"
#include "testing/eventually.hpp"
#include "testing/held_lock.hpp"
#include "testing/ipc_session.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The seed is the value of the first byte, so pieces with different seeds can be told apart:
// `piece_of(3, 1)` gives 1, 8, 15.
std::string piece_of(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>((index * 7 + seed) % 256);
    }
    return bytes;
}

json raw_chunk(std::uint64_t callback, const json& headers, const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return {{"cmd", "relay_upload_chunk"},
            {"callback", callback},
            {"raw", {{"headers", headers}, {"body", text::base64_encode({data, bytes.size()})}}}};
}

// A headless Zuvo of its own, driven one call at a time.
class UploadIpcTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    // Every session started with this environment uses the same temporary home, so a later copy
    // sees the folders of an earlier one.
    platform::Environment environment = testing::private_zuvo_environment(folder.path());
    std::uint64_t next_callback = 1;

    // Returns the payload of a success or the bare text of an error, without marking which it was.
    // A success here is null, so it cannot be confused with an error text.
    json answer(testing::IpcSession& session, const json& message) {
        session.send(message);
        auto answered = session.answer(message["callback"].get<std::uint64_t>());
        return answered ? (answered->contains("ok") ? (*answered)["ok"] : (*answered)["err"])
                        : json("no answer");
    }
    // `size` is JSON rather than an integer so that a test can also send negative and fractional
    // numbers.
    json begin(testing::IpcSession& session, const std::string& id, const json& size) {
        return answer(session, {{"cmd", "relay_upload_begin"},
                                {"callback", next_callback++},
                                {"payload", {{"id", id}, {"size", size}}}});
    }
    json chunk(testing::IpcSession& session, const json& headers, const std::string& bytes) {
        return answer(session, raw_chunk(next_callback++, headers, bytes));
    }
    json cancel(testing::IpcSession& session, const std::string& id) {
        return answer(
            session,
            {{"cmd", "relay_upload_cancel"}, {"callback", next_callback++}, {"payload", {{"id", id}}}});
    }

    // The application's folder name is not written down here, so the cache is searched for the
    // folder that contains "upload-spools". The result is an empty path if there is none.
    std::filesystem::path spool_root() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder / "home" / ".cache")) {
            if (std::filesystem::exists(entry.path() / "upload-spools")) {
                return entry.path() / "upload-spools";
            }
        }
        return {};
    }
    std::vector<std::filesystem::path> instance_folders() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(spool_root())) {
            // The root also holds its own "ownership" lock file, which is not an instance and is
            // skipped.
            if (entry.is_directory()) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
    // Every "source" file below the spool root.
    std::vector<std::filesystem::path> sources() const {
        // Opening an intake already creates its "source" file, before any chunk arrives, so the
        // number of files equals the number of open intakes.
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(spool_root())) {
            if (entry.path().filename() == "source") {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

TEST_F(UploadIpcTest, ChunksThroughRawLinesKeepExactlyTheAcceptedBytesOnDisk) {
    testing::IpcSession zuvo({"--ipc-stdio"}, environment);
    const std::string full = piece_of(65'536, 1);
    const std::string last = piece_of(1, 2);
    // The declared size is one byte more than a full piece, so the file needs two chunks.
    ASSERT_EQ(begin(zuvo, "file-1", 65'537), json(nullptr));
    // Header names match in any letter case, and a leading plus sign is accepted in the offset.
    EXPECT_EQ(chunk(zuvo, {{"X-Zuvo-Upload-Id", "file-1"}, {"x-zuvo-upload-offset", "+0"}}, full),
              json(nullptr));
    ASSERT_EQ(sources().size(), 1u);
    EXPECT_EQ(testing::read_file(sources()[0]), full);
    // The offset equals the number of bytes already stored, which is what the next chunk must
    // give.
    EXPECT_EQ(chunk(zuvo, {{"x-zuvo-upload-id", "file-1"}, {"X-ZUVO-UPLOAD-OFFSET", "65536"}}, last),
              json(nullptr));
    EXPECT_EQ(testing::read_file(sources()[0]), full + last);

    // Bad id headers answer at once and leave the upload alone.
    for (const json& id : {json("file-1."), json(""), json(std::string(65, 'a')), json("file-\x01")}) {
        EXPECT_EQ(chunk(zuvo, {{"x-zuvo-upload-id", id}, {"x-zuvo-upload-offset", "0"}}, last),
                  "Invalid upload ID");
    }
    EXPECT_EQ(chunk(zuvo, {{"x-zuvo-upload-offset", "0"}}, last), "Invalid upload ID");
    EXPECT_EQ(testing::read_file(sources()[0]), full + last);
    // An id that is still open cannot be opened again, whatever size the second call declares.
    EXPECT_EQ(begin(zuvo, "file-1", 5), "Upload is already in progress");
    EXPECT_EQ(cancel(zuvo, "file-1"), json(nullptr));
    // The spool folder is removed on the blocking pool, after the answer.
    EXPECT_TRUE(testing::eventually([&] { return sources().empty(); }));
}

TEST_F(UploadIpcTest, EveryFailedPieceCancelsItsUpload) {
    testing::IpcSession zuvo({"--ipc-stdio"}, environment);
    const std::string one = piece_of(1, 3);
    struct Case {
        const char* name;
        json offset;
        json raw;
        std::string answer;
    };
    // Each case has an id of its own: the piece sent after the failure fails too, and cancels
    // its id once more, now as an early cancel that the next begin of that id would meet.
    std::string id;
    // `id` is captured by reference, so the headers follow the id of the current case. A null
    // offset leaves the header out.
    const auto headers_at = [&id](const json& offset) {
        json headers = {{"x-zuvo-upload-id", id}};
        if (!offset.is_null()) {
            headers["x-zuvo-upload-offset"] = offset;
        }
        return headers;
    };
    const auto body = [](const std::string& bytes) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        return json{{"body", text::base64_encode({data, bytes.size()})}};
    };
    // The two large offsets fail for different reasons: 2^64 does not fit in 64 bits, while 2^64 -
    // 1 fits but is far from the expected 0. The 65,537-byte body stays within the 70,000 declared
    // below, so it is the limit for a single piece that it breaks.
    const std::vector<Case> cases = {
        {"no offset", nullptr, body(one), "Invalid upload chunk"},
        {"-0", "-0", body(one), "Invalid upload chunk"},
        {"leading space", " 1", body(one), "Invalid upload chunk"},
        {"hexadecimal", "0x1", body(one), "Invalid upload chunk"},
        {"2^64", "18446744073709551616", body(one), "Invalid upload chunk"},
        {"2^64 - 1", "18446744073709551615", body(one), "Invalid upload chunk"},
        {"a gap", "1", body(one), "Invalid upload chunk"},
        {"empty body", "0", body(""), "Invalid upload chunk"},
        {"65,537 bytes", "0", body(piece_of(65'537, 4)), "Invalid upload chunk"},
        {"a JSON body", "0", json{{"json", {{"bytes", "abc"}}}}, "Upload body must be raw bytes"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& entry = cases[index];
        id = "up-" + std::to_string(index);
        ASSERT_EQ(begin(zuvo, id, 70'000), json(nullptr)) << entry.name;
        json raw = entry.raw;
        raw["headers"] = headers_at(entry.offset);
        EXPECT_EQ(answer(zuvo, {{"cmd", "relay_upload_chunk"}, {"callback", next_callback++}, {"raw", raw}}),
                  entry.answer)
            << entry.name;
        // The check does not wait, so the file must be gone by the time the failed piece is
        // answered.
        EXPECT_TRUE(sources().empty()) << entry.name;
        // This piece is valid in itself, with the right offset and size. It fails only because the
        // earlier error ended the whole upload.
        EXPECT_EQ(chunk(zuvo, headers_at("0"), one), "Upload cancelled") << entry.name;
    }
}

TEST_F(UploadIpcTest, CancelsBeforeBeginSlotsAndSizesAnswerTheirTexts) {
    testing::IpcSession zuvo({"--ipc-stdio"}, environment);
    // A cancel for an id that is not open is remembered. It refuses the next begin of that id and
    // is used up by it, so the begin after that one succeeds.
    EXPECT_EQ(cancel(zuvo, "early"), json(nullptr));
    EXPECT_EQ(begin(zuvo, "early", 3), "Upload cancelled");
    EXPECT_TRUE(sources().empty());
    EXPECT_EQ(begin(zuvo, "early", 3), json(nullptr));
    EXPECT_EQ(cancel(zuvo, std::string(65, 'x')), "Invalid upload ID");

    // An empty file is refused with the same text as one that is too large.
    EXPECT_EQ(begin(zuvo, "zero", 0), "File exceeds the supported upload limit");
    // These two fail while the command's arguments are read, so the text names the `size`
    // argument. Only its start is compared, as the rest depends on the value sent.
    const json negative = begin(zuvo, "negative", -1);
    const json fractional = begin(zuvo, "fractional", 1.5);
    EXPECT_TRUE(
        negative.get<std::string>().starts_with("invalid args `size` for command `relay_upload_begin`"))
        << negative;
    EXPECT_TRUE(
        fractional.get<std::string>().starts_with("invalid args `size` for command `relay_upload_begin`"))
        << fractional;

    // "early" is still open from above, so these three bring the number of intakes to four, which
    // is the limit.
    for (const char* id : {"two", "three", "four"}) {
        ASSERT_EQ(begin(zuvo, id, 3), json(nullptr));
    }
    EXPECT_EQ(begin(zuvo, "five", 3), "Uploads are busy");
    // "two" is already open, yet the answer is about the limit: the free place is checked before
    // the duplicate id.
    EXPECT_EQ(begin(zuvo, "two", 3), "Uploads are busy");
    // Neither refused begin left a file behind.
    EXPECT_EQ(sources().size(), 4u);
}

TEST_F(UploadIpcTest, ACopyKeepsTheInstanceFolderOfAnotherRunningCopyButNotOfACrashedOne) {
    // Held by pointer so that the session can be destroyed in the middle of the test, after its
    // process was killed.
    auto first = std::make_unique<testing::IpcSession>(std::vector<std::string>{"--ipc-stdio"}, environment);
    ASSERT_EQ(begin(*first, "first", 10), json(nullptr));
    // Only 4 of 10 bytes are sent, so the killed copy leaves an unfinished upload behind.
    ASSERT_EQ(chunk(*first, {{"x-zuvo-upload-id", "first"}, {"x-zuvo-upload-offset", "0"}}, piece_of(4, 1)),
              json(nullptr));
    ASSERT_EQ(instance_folders().size(), 1u);
    const auto first_folder = instance_folders()[0];
    EXPECT_FALSE(
        testing::lockable_from_outside(first_folder / "ownership", testing::HeldLock::Mode::Exclusive));

    testing::IpcSession second({"--ipc-stdio"}, environment);
    ASSERT_EQ(begin(second, "second", 10), json(nullptr));
    // The first copy still holds its lock, so the second adds its own folder beside it instead of
    // clearing it away.
    EXPECT_EQ(instance_folders().size(), 2u);
    EXPECT_EQ(sources().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(first_folder));

    // A killed process runs no cleanup, so its folder stays on disk, but the system releases its
    // file lock. That free lock is what lets the third copy recognise the folder as abandoned.
    first->kill();
    ASSERT_TRUE(first->wait_for_exit(10s).has_value());
    first.reset();
    EXPECT_TRUE(std::filesystem::exists(first_folder));
    testing::IpcSession third({"--ipc-stdio"}, environment);
    ASSERT_EQ(begin(third, "third", 10), json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(first_folder));
    // The folders left are those of the second and third copies, both still running.
    EXPECT_EQ(instance_folders().size(), 2u);

    // A copy that ends normally clears its intakes and takes its instance folder with it.
    second.close_input();
    ASSERT_TRUE(second.wait_for_exit(15s).has_value());
    // Only the third copy's folder and its one open intake remain.
    EXPECT_EQ(instance_folders().size(), 1u);
    EXPECT_EQ(sources().size(), 1u);
}

}  // namespace
}  // namespace zuvo::app::relay::media
