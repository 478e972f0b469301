/*
 * Tests reading files and creating folders for plugins, from plain path handling up to the timed
 * read on a thread pool. The fixture lays out a home and a work folder in a temporary directory
 * and supplies a made-up environment, so the tilde leads there and not to the home of whoever runs
 * the tests. Most cases call the synchronous functions directly and compare whole answers, error
 * texts included. The timeout test instead runs the coroutine with a manual clock and a blocked
 * pool, and its steps depend on their order. The last test covers the tilde helpers alone and
 * touches no files.
 */
#include "app/plugin_host/host_files.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "platform/runtime.hpp"
#include "testing/file_modes.hpp"
#include "testing/manual_clock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::plugin_host {
namespace {

// The returned lookup owns the map, so it stays usable after the caller's variables are gone. A
// name not in the map gives std::nullopt, which keeps an unset variable apart from one set to an
// empty text.
desktop::EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

class HostFiles : public ::testing::Test {
protected:
    HostFiles() {
        std::filesystem::create_directories(m_home);
        testing::write_file(m_home / "notes.txt", "home notes");
        std::filesystem::create_directories(m_folder / "work" / "sub");
        testing::write_file(m_folder / "work" / "a.txt", "a");
    }

    // Calls the synchronous read with the fixture's environment, so neither permits nor a time
    // limit play a part in its answers.
    std::expected<std::string, std::string> read(const std::string& path,
                                                 std::optional<std::string> cwd = std::nullopt) {
        return host_read_file(path, cwd, m_environment);
    }

    // m_home is built from m_folder and m_environment from m_home, so these three must stay in
    // this order.
    testing::TemporaryFolder m_folder;
    std::filesystem::path m_home = m_folder / "home";
    desktop::EnvironmentLookup m_environment = environment_of({{"HOME", m_home.string()}});
};

TEST_F(HostFiles, ReadsAnswerTheBytesOrTheirMessagesWithThePathAsGiven) {
    const std::string work = (m_folder / "work").string();
    // A plain blocking open of a fifo for reading waits until a writer appears. None ever does
    // here, so the read has to recognise the fifo without hanging.
    ASSERT_TRUE(testing::make_fifo(m_folder / "fifo"));
    // The link points to itself, so following it ends in the system's error for too many levels of
    // links.
    std::filesystem::create_symlink(m_folder / "loop", m_folder / "loop");
    struct Case {
        std::string path;
        std::optional<std::string> cwd;
        std::expected<std::string, std::string> answer;
    };
    // Messages repeat the path as the caller wrote it, not the resolved one. "../a.txt" from
    // work/sub leads to work/a.txt and reads "a". In the case with a zero byte the lengths are
    // explicit: "Cannot read " has 12 characters and the path 3, which makes 15. /dev/zero has no
    // end, so it must be refused before any attempt to read it whole.
    const Case cases[] = {
        {"notes.txt", std::nullopt, std::unexpected("Cannot read notes.txt without a directory")},
        {"notes.txt", "~", "home notes"},
        {"~/notes.txt", std::nullopt, "home notes"},
        {"../a.txt", work + "/sub", "a"},
        {"a.txt", "relative/base", std::unexpected("Cannot read a.txt from relative/base")},
        {"~", std::nullopt, std::unexpected("~ is not a file")},
        {work, std::nullopt, std::unexpected(work + " is not a file")},
        {"", std::nullopt, std::unexpected("Cannot read ")},
        {std::string("a\0b", 3), work, std::unexpected(std::string("Cannot read a\0b", 15))},
        {"missing.txt", work, std::unexpected("missing.txt: No such file")},
        {"fifo", m_folder.path().string(), std::unexpected("fifo is not a file")},
        {"/dev/zero", std::nullopt, std::unexpected("/dev/zero is not a file")},
        {"loop", m_folder.path().string(),
         std::unexpected("Could not read loop: " +
                         std::make_error_code(std::errc::too_many_symbolic_link_levels).message())},
    };
    for (const Case& call : cases) {
        SCOPED_TRACE(call.path);
        EXPECT_EQ(read(call.path, call.cwd), call.answer);
    }
}

TEST_F(HostFiles, FiftyMegabytesAreReadAndOneByteMoreIsRefusedOnItsSize) {
    const auto at_limit = m_folder / "at-limit";
    const auto over_limit = m_folder / "over-limit";
    testing::write_file(at_limit, "");
    // Resizing an empty file extends it with zero bytes, which gives the exact size without
    // writing the content out from the test.
    std::filesystem::resize_file(at_limit, host_file_size_limit);
    testing::write_file(over_limit, "");
    std::filesystem::resize_file(over_limit, host_file_size_limit + 1);
    const auto read_at_limit = read(at_limit.string());
    ASSERT_TRUE(read_at_limit) << read_at_limit.error();
    EXPECT_EQ(read_at_limit->size(), host_file_size_limit);
    // One byte separates the two files, so the pair pins the limit as inclusive.
    EXPECT_EQ(read(over_limit.string()), std::unexpected(over_limit.string() + " is larger than 50 MB"));
}

TEST_F(HostFiles, FoldersAreCreatedAndCanonicalBelowTheHome) {
    // Neither Projects nor new exists yet. The canonical call in the next check throws for a
    // missing path, so it also proves that both were created.
    const auto answer = resolve_user_path("~/Projects/new", m_environment);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, std::filesystem::canonical(m_home / "Projects" / "new").string());
    // This function takes no base directory, so a relative path has nothing to be resolved
    // against, even though Projects now exists in the home.
    EXPECT_EQ(resolve_user_path("Projects", m_environment),
              std::unexpected("The process directory must be absolute"));
    testing::write_file(m_folder / "plain", "");
    const auto under_file = (m_folder / "plain" / "x").string();
    // A folder cannot be made below a plain file. Only the start of the message is compared,
    // because the rest comes from the system.
    EXPECT_TRUE(resolve_user_path(under_file, m_environment)
                    .error()
                    .starts_with("Could not create " + under_file + ": "));
}

TEST_F(HostFiles, AReadPastSixtySecondsIsAnsweredWhileItKeepsItsPermit) {
    // With a single blocking thread, one waiting task is enough to keep the read's work in the
    // queue.
    platform::Runtime runtime({.asynchronous = 1, .blocking = 1});
    testing::ManualClock clock;
    HostFileLimits limits;
    // The pool's one thread is busy, so the read waits its turn holding its permit.
    std::promise<void> release;
    boost::asio::post(runtime.blocking_pool(), [busy = release.get_future().share()] { busy.wait(); });
    auto answer = boost::asio::co_spawn(runtime.executor(),
                                        host_files_read(runtime.blocking_pool().get_executor(), limits,
                                                        (m_home / "notes.txt").string(), std::nullopt, clock),
                                        boost::asio::use_future);
    // A missing permit shows that the read has begun. Advancing the clock earlier could let the
    // read start its sixty seconds after the jump, and then the answer below would not come.
    while (limits.reads.available() == host_file_reads_at_once) {
        std::this_thread::yield();
    }
    clock.advance(host_read_time_limit);
    EXPECT_EQ(answer.get(), std::unexpected("Reading " + (m_home / "notes.txt").string() + " took too long"));
    // The caller has its answer, but the queued work is still outstanding and keeps counting
    // against the limit. Otherwise timed-out reads could pile up on the pool beyond it.
    EXPECT_EQ(limits.reads.available(), host_file_reads_at_once - 1);
    // Frees the pool's thread so that the queued read can run and give its permit back. Waiting
    // for that also keeps limits alive until the permit has returned, since limits is destroyed
    // before runtime.
    release.set_value();
    while (limits.reads.available() != host_file_reads_at_once) {
        std::this_thread::yield();
    }
}

TEST(HomeFolders, TheTildeComesFromUserProfileThenHome) {
    // An empty environment fails only where a home is needed: "/data" still passes, and an empty
    // path is refused for not being absolute.
    const auto nowhere = environment_of({});
    EXPECT_EQ(desktop::expand_tilde_from_environment("~", nowhere), std::unexpected("No home directory"));
    EXPECT_EQ(desktop::expand_tilde_from_environment("/data", nowhere), std::filesystem::path("/data"));
    EXPECT_EQ(desktop::expand_tilde_from_environment("", nowhere),
              std::unexpected("The process directory must be absolute"));
    // With both variables set USERPROFILE wins, and HOME serves when it is the only one.
    const auto both = environment_of({{"USERPROFILE", "/profile"}, {"HOME", "/home/ada"}});
    EXPECT_EQ(desktop::expand_tilde_from_environment("~/docs", both), std::filesystem::path("/profile/docs"));
    EXPECT_EQ(desktop::expand_tilde_from_environment("~\\docs", environment_of({{"HOME", "/home/ada"}})),
              std::filesystem::path("/home/ada/docs"));
    // Every separator after the tilde belongs to it: a doubled one does not lead to the root.
    EXPECT_EQ(desktop::expand_tilde_from_environment("~//docs", both),
              std::filesystem::path("/profile/docs"));
    // The tilde stands for the home only when it is alone or followed by a separator. "~ada" is
    // not looked up as another user's home but refused as a relative path.
    EXPECT_EQ(desktop::expand_tilde_from_environment("~ada", both),
              std::unexpected("The process directory must be absolute"));

    // These helpers take the home as an argument instead of reading the environment. The second
    // goes the other way, shortening the home to "~" and turning backslashes into slashes, so
    // "/home/ada/a\b" becomes "~/a/b".
    const std::optional<std::filesystem::path> home("/home/ada");
    EXPECT_EQ(desktop::expand_home("~//docs", home), "/home/ada/docs");
    EXPECT_EQ(desktop::folder_path_utf8("/home/ada", home), "~");
    EXPECT_EQ(desktop::folder_path_utf8("/home/ada/a\\b", home), "~/a/b");
}

}  // namespace
}  // namespace zuvo::app::plugin_host
