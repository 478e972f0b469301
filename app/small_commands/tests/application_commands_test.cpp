// The small application commands: folder checks and texts, the hour cycle, idle time, restart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/desktop/folder_text.hpp"
#include "app/small_commands/repositories_folder.hpp"
#include "app/small_commands/system_time.hpp"
#include "platform/process_job.hpp"
#include "testing/child_process.hpp"
#include "testing/ipc_session.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::small_commands {
namespace {

namespace filesystem = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Home is matched by path components: "/home/adam" begins with the characters of "/home/ada" but
// does not lie below it. Without a home nothing is shortened, and a name that is not UTF-8 gives
// an error instead of altered text.
TEST(FolderText, HomeAndBelowItAreWrittenWithATilde) {
    const filesystem::path home = "/home/ada";
    EXPECT_EQ(desktop::folder_path_utf8("/home/ada", home), "~");
    EXPECT_EQ(desktop::folder_path_utf8("/home/ada/", home), "~");
    EXPECT_EQ(desktop::folder_path_utf8("/home/ada/code/zuvo", home), "~/code/zuvo");
    EXPECT_EQ(desktop::folder_path_utf8("/home/adam/code", home), "/home/adam/code")
        << "components, not characters";
    EXPECT_EQ(desktop::folder_path_utf8("/srv/code", home), "/srv/code");
    EXPECT_EQ(desktop::folder_path_utf8("/home/ada/code", std::nullopt), "/home/ada/code");
    EXPECT_EQ(desktop::folder_path_utf8("/srv/\xff", home),
              std::unexpected(std::string(desktop::folder_name_not_utf8_text)));
}

// Only a leading "~" that stands alone or before a separator is expanded. A run of separators of
// either kind collapses, so "~//\\code" in the source becomes "/home/ada/code", while "~ada/code"
// and a "~" further inside stay as typed.
TEST(FolderText, HomeExpansionOfATypedPath) {
    const filesystem::path home = "/home/ada";
    const struct {
        std::string typed;
        std::string expanded;
    } cases[] = {
        {"~", "/home/ada"},
        {"~/code", "/home/ada/code"},
        {"~\\code", "/home/ada/code"},
        {"~//\\code", "/home/ada/code"},
        {"~ada/code", "~ada/code"},
        {"/srv/~/x", "/srv/~/x"},
        {"code", "code"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(desktop::expand_home(each.typed, home), each.expanded) << each.typed;
    }
    // Without a home the tilde stays, which leaves a relative path; validate_repositories_folder
    // then refuses it as not absolute.
    EXPECT_EQ(desktop::expand_home("~/code", std::nullopt), "~/code");
}

// Gives each test a fresh home with one folder and one file, and beside that home a link that
// leads into its repos folder.
class RepositoriesFolder : public ::testing::Test {
protected:
    void SetUp() override {
        filesystem::create_directories(m_home / "repos");
        std::ofstream(m_home / "notes.txt") << "x";
        filesystem::create_directory_symlink(m_home / "repos", m_folder / "elsewhere");
    }

    std::expected<std::string, std::string> validate(std::string_view typed) const {
        return validate_repositories_folder(typed, m_home);
    }

    // This must stay declared before m_home, whose initializer reads it, because members are built
    // in declaration order.
    zuvo::testing::TemporaryFolder m_folder;
    filesystem::path m_home = m_folder / "home";
};

TEST_F(RepositoriesFolder, AnswersTheCanonicalFolderAsThePersonSeesIt) {
    EXPECT_EQ(validate("~"), "~");
    EXPECT_EQ(validate("~/repos"), "~/repos");
    EXPECT_EQ(validate((m_home / "repos").string()), "~/repos");
    // U+3000 is a space outside ASCII, so trimming only ASCII blanks would fail here.
    EXPECT_EQ(validate("  ~/repos \u3000"), "~/repos") << "white space around it is trimmed";
    EXPECT_EQ(validate((m_folder / "elsewhere").string()), "~/repos") << "links are resolved";
    EXPECT_EQ(validate((m_home / "repos" / ".." / "repos").string()), "~/repos");
    // The expected path is made canonical as well, because the temporary folder may itself be
    // reached through a link.
    EXPECT_EQ(validate_repositories_folder(m_home.string(), std::nullopt),
              filesystem::canonical(m_home).string());
}

TEST_F(RepositoriesFolder, RefusesWithTheTextOfEachCheck) {
    const std::string invalid(invalid_repositories_folder_text);
    const std::string not_absolute(repositories_folder_not_absolute_text);
    const std::string unavailable(repositories_folder_unavailable_text);
    const std::string not_accessible(repositories_folder_not_accessible_text);
    // A path of 8,192 bytes gets past the first check (and fails later, as it names nothing).
    std::string longest = "/";
    // The slash and 8191 letters make exactly 8192 bytes, the longest length let through; one more
    // letter makes 8193 and is refused for its length.
    longest.append(8191, 'a');
    std::string too_long = longest;
    too_long.push_back('a');
    // The tab and the newline at the ends show that control characters are refused before trimming
    // could remove them. The bytes C2 85 encode U+0085, a control character beyond ASCII. Empty
    // text passes the first check and is then refused as a relative path.
    const struct {
        std::string typed;
        std::string refusal;
    } cases[] = {
        {longest, unavailable},          {too_long, invalid},      {"~/repos\n", invalid},
        {"\t~/repos", invalid},          {"~/re\x01pos", invalid}, {"~/re\xC2\x85pos", invalid},
        {"repos", not_absolute},         {"", not_absolute},       {"~/missing", unavailable},
        {"~/notes.txt", not_accessible},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(validate(each.typed), std::unexpected(each.refusal)) << each.typed.substr(0, 40);
    }
    EXPECT_EQ(validate_repositories_folder("~", std::nullopt), std::unexpected(not_absolute));
}

// "%OH" and "%-I" cover a modifier and a flag before the conversion, and "%R or %I" holds both
// cycles so that the first must win. In "%%H" and "H h" the letter is plain text, and a lone "%"
// has no conversion at all.
TEST(HourCycle, FirstHourConversionDecides) {
    const struct {
        std::string format;
        std::optional<std::string_view> cycle;
    } cases[] = {
        {"%H:%M:%S", "h23"},      {"%I:%M:%S %p", "h12"},   {"%r", "h12"},       {"%T", "h23"},
        {"%l:%M %p", "h12"},      {"%OH.%M", "h23"},        {"%-I %p", "h12"},   {"%M minutes", std::nullopt},
        {"%%H %M", std::nullopt}, {"H h %M", std::nullopt}, {"%R or %I", "h23"}, {"%", std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(hour_cycle_of_time_format(each.format), each.cycle) << each.format;
    }
}

// Runs the commands in a child program over its standard streams, so that routing, argument
// decoding and the form of the answers are checked together with the handlers.
TEST(SmallCommands, ThroughTheHeadlessProgram) {
    zuvo::testing::TemporaryFolder folder;
    auto environment = zuvo::testing::private_zuvo_environment(folder.path());
    filesystem::create_directories(folder / "home" / "repos");
    // The C locale writes time as "%H:%M:%S", which fixes the hour cycle expected below at "h23"
    // whatever the machine's own locale is.
    environment["LC_ALL"] = "C";
    environment.erase("DISPLAY");
    zuvo::testing::IpcSession zuvo({"--ipc-stdio"}, environment);

    // The answer repeats the callback number of its call, and carries a result under "ok" or a
    // refusal under "err".
    EXPECT_EQ(zuvo.call(1, "repositories_folder_validate", {{"path", "~/repos"}}),
              (json{{"callback", 1}, {"ok", "~/repos"}}));
    EXPECT_EQ(zuvo.call(2, "repositories_folder_validate", {{"path", "repos"}}),
              (json{{"callback", 2}, {"err", "Choose an absolute folder path or a path under ~/."}}));
    EXPECT_EQ(zuvo.call(3, "system_hour_cycle"), (json{{"callback", 3}, {"ok", "h23"}}));
    EXPECT_EQ(zuvo.call(4, "get_os_idle_seconds"), (json{{"callback", 4}, {"ok", 0}})) << "no display";
    // Without a display there is no dialog to choose from.
    EXPECT_EQ(zuvo.call(5, "workspace_pick_folder", {{"title", nullptr}, {"start", "~/repos"}}),
              (json{{"callback", 5}, {"ok", nullptr}}));

    // A restart ends the running loop at once, with its input still open.
    zuvo.send({{"cmd", "update_restart"}, {"callback", 6}});
    // The limit makes a program that ignores the restart fail the test instead of blocking it.
    EXPECT_TRUE(zuvo.wait_for_exit(10s).has_value());
}

TEST(SmallCommands, IdleTimeComesFromTheDisplay) {
    // A display of its own, which no other test sends input to; it names itself once it is ready.
    auto server = platform::ProcessJob::start({
        .program = "Xvfb",
        .arguments = {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
        .working_folder = std::nullopt,
        .environment = platform::current_environment(),
        .input = platform::StandardStream::NullDevice,
        .output = platform::StandardStream::Pipe,
        .error = platform::StandardStream::NullDevice,
    });
    // A server that cannot be started skips the test, while one that starts but names no display
    // within ten seconds fails it.
    if (!server) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    const platform::FileDescriptor ready = server->take_output();
    const auto display_number = zuvo::testing::read_line(ready.get(), std::chrono::seconds(10));
    ASSERT_TRUE(display_number && !display_number->empty()) << "Xvfb did not start";
    // With "-displayfd 1" the server picks a free display and writes its number to standard
    // output, so a line "99" becomes ":99".
    const std::string display = ":" + *display_number;

    zuvo::testing::TemporaryFolder folder;
    auto environment = zuvo::testing::private_zuvo_environment(folder.path());
    environment["DISPLAY"] = display;
    zuvo::testing::IpcSession zuvo({"--ipc-stdio"}, environment);
    // Idle time is answered in whole seconds, so the wait has to pass 1000 milliseconds before the
    // answer can reach 1; the other 100 are a margin.
    std::this_thread::sleep_for(1100ms);
    const auto answer = zuvo.call(1, "get_os_idle_seconds");
    ASSERT_TRUE(answer.has_value());
    // Only a lower bound is checked, as a slow machine may add to the idle time.
    EXPECT_GE((*answer)["ok"].get<std::uint64_t>(), 1u) << *answer;
}

}  // namespace
}  // namespace zuvo::app::small_commands
