/*
 * Runs the desktop helpers against real files and real child processes and checks what they leave
 * behind. One test marks a file's origin and reads the extended attribute back with the system
 * call. The opener tests write small shell scripts into a temporary folder, make that folder the
 * search path, and learn from a record file which arguments the chosen script was given. The last
 * test draws random bytes and characters and checks their count, their alphabet and that two draws
 * differ.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/opener.hpp"
#include "platform/origin_mark.hpp"
#include "platform/random_bytes.hpp"
#include "platform/runtime.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::platform {
namespace {

// The stream is a temporary, so the script is flushed and closed when the statement ends. That
// must come before the program is started, because the system refuses to execute a file that is
// still open for writing.
void write_program(const std::filesystem::path& path, const std::string& script) {
    std::ofstream(path) << "#!/bin/sh\n" << script;
    ::chmod(path.c_str(), 0755);
}

TEST(OriginMark, RecordsTheUrlWithoutFollowingLinks) {
    testing::TemporaryFolder folder;
    const auto file = folder / "report.pdf";
    std::ofstream(file) << "pdf";
    auto marked = mark_download_origin(file, "https://relay.example/media/report.pdf");
    // Just this one error skips the test; a different failure goes on to the assertion below and
    // is reported there.
    if (!marked && marked.error() == std::errc::operation_not_supported) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    ASSERT_TRUE(marked.has_value()) << marked.error().message();
    char value[128] = {};
    const auto size = ::getxattr(file.c_str(), "user.xdg.origin.url", value, sizeof value);
    // getxattr adds no terminating null, so the string is built from the returned length. On
    // failure it returns -1, which the guard turns into an empty string instead of a huge size.
    EXPECT_EQ(std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0),
              "https://relay.example/media/report.pdf");

    std::filesystem::create_symlink(file, folder / "link");
    EXPECT_FALSE(mark_download_origin(folder / "link", "https://elsewhere.example/").has_value());
    // Had the link been followed, the 38-byte address on the real file would have been replaced by
    // the 26-byte one, so an unchanged size shows that the file kept its mark.
    EXPECT_EQ(::getxattr(file.c_str(), "user.xdg.origin.url", value, sizeof value), size);
}

class Opener : public ::testing::Test {
protected:
    // Only the stand-ins are on the PATH, never the machine's own opener; system tools come
    // after them where a stand-in needs them.
    std::expected<void, OpenFailure> open(const std::string& target, const std::string& system_tools = "") {
        // Blocks the test thread until the coroutine has finished, so the record file can be read
        // as soon as this returns.
        return m_runtime.run_to_completion(
            open_externally(target, {{"PATH", m_programs.path().string() + system_tools}}, m_clock));
    }

    Runtime m_runtime{{.asynchronous = 1, .blocking = 1}};
    SteadyClock m_clock;
    testing::TemporaryFolder m_programs;
};

TEST_F(Opener, PassesTheTargetAsOneArgumentAndLeavesWhatItStartsRunning) {
    const auto record = m_programs / "arguments";
    const auto started = m_programs / "started";
    // Like a real opener: start the application in the background and exit at once.
    write_program(m_programs / "xdg-open", "printf '%s|' \"$@\" > " + record.string() +
                                               "\n(sleep 0.3; touch " + started.string() + ") &\nexit 0\n");
    // The script needs the system folders because sleep and touch are separate programs. The
    // space, the question mark and the $( ) would be split or expanded if a shell saw the target
    // unquoted.
    ASSERT_TRUE(open("https://relay.example/a b?c=$(id)", ":/usr/bin:/bin").has_value());
    // The script prints a bar after each argument, so a single bar at the end proves that the
    // target arrived as one argument.
    EXPECT_EQ(zuvo::testing::read_file(record), "https://relay.example/a b?c=$(id)|");
    // Waits up to 100 times 20 ms, two seconds in all, for a file that the background job creates
    // after 0.3 seconds. If the job were killed together with the opener, the file would not
    // appear.
    for (int attempt = 0; attempt < 100 && !std::filesystem::exists(started); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(std::filesystem::exists(started));
}

TEST_F(Opener, FallsBackToGioAndReportsFailures) {
    const auto record = m_programs / "arguments";
    // No xdg-open exists in the folder here, so gio is the one opener to be found. It records its
    // arguments before it exits with 4, so both the call and the reported code can be checked.
    write_program(m_programs / "gio", "printf '%s|' \"$@\" > " + record.string() + "\nexit 4\n");
    auto failed = open("/home/ada/Downloads/file.txt");
    EXPECT_EQ(zuvo::testing::read_file(record), "open|/home/ada/Downloads/file.txt|");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, OpenFailureKind::OpenerFailed);
    EXPECT_EQ(failed.error().exit_code, 4);

    std::filesystem::remove(m_programs / "gio");
    auto none = open("https://relay.example/");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, OpenFailureKind::NoOpenerProgram);

    // No opener is left on the path by now, yet the answer is TargetRefused and not
    // NoOpenerProgram, so the target is judged before a program is looked for. A leading dash
    // would be read as an option by the opener.
    for (const char* refused : {"", "--help", "-x"}) {
        auto result = open(refused);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, OpenFailureKind::TargetRefused) << refused;
    }
}

TEST(RandomBytes, FillsFromTheSystemSource) {
    auto first = random_secret(32);
    auto second = random_secret(32);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->size(), 32u);
    // Two honest draws of 32 bytes are equal with a chance of one in 2^256, so equality means that
    // the source is broken.
    EXPECT_FALSE(*first == *second);

    auto letters = random_letters_and_digits(600);
    ASSERT_TRUE(letters.has_value());
    EXPECT_EQ(letters->size(), 600u);
    EXPECT_EQ(letters->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    // Every one of the 62 characters turns up in 600 draws, short of a one-in-10^6 chance.
    EXPECT_EQ(std::set<char>(letters->begin(), letters->end()).size(), 62u);
}

}  // namespace
}  // namespace zuvo::platform
