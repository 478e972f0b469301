/*
 * Tests the function that runs Git for an import within limits on time, output and files written.
 * The fixture holds the context each run gets: a clock, a deadline, a folder to work in and
 * options. Most tests put a shell script named git first on the PATH, which records how it was
 * called or misbehaves in a chosen way; others run the real Git. The last test covers the parser
 * for unsigned numbers on its own.
 */
#include "plugin-manager/imports/git_runner.hpp"

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "plugin-manager/imports/tests/plugin_tree.hpp"
#include "testing/child_process.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::plugin_manager {
namespace {

using test_support::put_file;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline ends at the end of the text, and a final newline adds no
        // empty line: "a\nb" and "a\nb\n" both give two lines.
        const auto end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether the process runs; a killed one that only waits to be reaped does not.
bool is_running(int process_id) {
    const auto stat = testing::read_file("/proc/" + std::to_string(process_id) + "/stat");
    // The line reads "id (name) state ...". The name may itself hold brackets or blanks, so the
    // last ')' marks its end, and the state letter stands two characters on; Z is a process that
    // has ended but is not yet reaped.
    const auto name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

class GitRunner : public ::testing::Test {
protected:
    // The context points at the fixture's own clock, which is declared before it and so outlives
    // it.
    GitRunner() {
        m_context.clock = &m_clock;
        m_context.deadline = m_clock.now() + std::chrono::seconds(60);
        m_context.folder = m_folder.path();
    }

    // Puts a stand-in git first on the PATH; `script` is its shell body.
    void use_stand_in(const std::string& script) {
        put_file(m_stand_in / "git", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(m_stand_in / "git", std::filesystem::perms::owner_all);
        m_path.emplace("PATH", m_stand_in.path().string() + ":" + platform_path());
    }

    static std::string platform_path() {
        const auto environment = testing::process_environment();
        const auto found = environment.find("PATH");
        return found == environment.end() ? "/usr/bin:/bin" : found->second;
    }

    std::string failure_of(const std::vector<std::string>& arguments, std::size_t limit = 1024) {
        auto result = run_import_git(m_context, arguments, limit);
        return result ? "(ran)" : result.error();
    }

    platform::SteadyClock m_clock;
    testing::TemporaryFolder m_folder;
    testing::TemporaryFolder m_stand_in;
    std::optional<testing::ScopedEnvironmentVariable> m_path;
    GitRunContext m_context;
};

TEST_F(GitRunner, RunsGitLockedDownWithExactlyItsEnvironment) {
    // The runner starts Git inside the import folder, so $PWD leads the two record files to where
    // the test reads them.
    use_stand_in(R"(env > "$PWD/env.txt"; printf '%s\n' "$@" > "$PWD/args.txt")");
    ASSERT_TRUE(run_import_git(m_context, {"status"}, 1024));
    auto names = lines_of(testing::read_file(m_folder / "env.txt"));
    for (auto& line : names) {
        line = line.substr(0, line.find('='));
    }
    // Without an authorization none of the variables that pass extra settings may appear.
    for (const auto* variable : {"GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0",
                                 "GIT_CONFIG_KEY_1", "GIT_CONFIG_VALUE_1"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), variable), 0) << variable;
    }
    for (const auto* variable :
         {"GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_GLOBAL", "GIT_TERMINAL_PROMPT", "GIT_SSH_COMMAND"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), variable), 1) << variable;
    }
    const auto arguments = lines_of(testing::read_file(m_folder / "args.txt"));
    // The settings come before the command. All protocols are closed first and only https and ssh
    // opened again; hooks, the file system monitor and credential helpers are turned off.
    EXPECT_EQ(arguments,
              (std::vector<std::string>{"-c", "protocol.allow=never", "-c", "protocol.https.allow=always",
                                        "-c", "protocol.ssh.allow=always", "-c", "core.fsmonitor=false", "-c",
                                        "core.hooksPath=/dev/null", "-c", "credential.helper=", "status"}));

    // The token travels in environment variables, bound to the one repository address. The last
    // check makes sure it is not among the arguments, which process listings show.
    m_context.authorization =
        GitAuthorization{"https://example.com/r.git", SecretBytes(std::string_view("dG9r"))};
    ASSERT_TRUE(run_import_git(m_context, {"status"}, 1024));
    const auto environment = testing::read_file(m_folder / "env.txt");
    EXPECT_NE(environment.find("GIT_CONFIG_KEY_0=http.https://example.com/r.git.extraHeader\n"),
              std::string::npos);
    EXPECT_NE(environment.find("GIT_CONFIG_VALUE_0=Authorization: Nostr dG9r\n"), std::string::npos);
    EXPECT_NE(environment.find("GIT_CONFIG_KEY_1=http.followRedirects\n"), std::string::npos);
    EXPECT_NE(environment.find("GIT_CONFIG_VALUE_1=false\n"), std::string::npos);
    EXPECT_NE(environment.find("GIT_CONFIG_COUNT=2\n"), std::string::npos);
    EXPECT_EQ(testing::read_file(m_folder / "args.txt").find("dG9r"), std::string::npos);
}

TEST_F(GitRunner, FailuresGiveGitsMessageOrTheLimitTexts) {
    // Runs the real Git in a folder without a repository; its message follows the fixed prefix,
    // without the final newline.
    EXPECT_EQ(
        failure_of({"cat-file", "-t", "HEAD"}),
        "Git could not read this repository: fatal: not a git repository (or any of the parent directories): "
        ".git");

    // The runner puts twelve arguments before the command, so the word the script looks for is the
    // thirteenth. Each word picks a flood: 4,097 or 4,096 bytes of error text, or 1,025 bytes of
    // output.
    use_stand_in(
        R"(case "$1$2$3$4$5$6$7$8$9${10}${11}${12}${13}" in *long*) head -c 4097 /dev/zero | tr '\0' x >&2; exit 1;; *edge*) head -c 4096 /dev/zero | tr '\0' y >&2; exit 1;; *out*) head -c 1025 /dev/zero; exit 0;; esac)");
    EXPECT_EQ(failure_of({"long"}), git_output_limit_text);
    EXPECT_EQ(failure_of({"edge"}), std::string(git_failed_prefix) + std::string(4096, 'y'));
    // The limit on normal output is set by the caller and admits exactly its value; one byte less
    // and the same run fails.
    EXPECT_EQ(failure_of({"out"}, 1025), "(ran)");
    EXPECT_EQ(failure_of({"out"}, 1024), git_output_limit_text);

    m_path.reset();
    m_path.emplace("PATH", (m_folder / "nowhere").string());
    EXPECT_EQ(
        failure_of({"status"}),
        "Could not start Git: No such file or directory (os error 2). Install Git to load repositories.");
}

TEST_F(GitRunner, ADeadlineStopsTheWholeGroup) {
    // The script leaves a sleeping child and waits for it. Stopping only the script would let the
    // child live on for 30 seconds.
    use_stand_in(R"(sleep 30 & echo $! > "$PWD/child.pid"; wait)");
    m_context.deadline = m_clock.now() + std::chrono::milliseconds(300);
    EXPECT_EQ(failure_of({"clone"}), git_time_text);
    const auto child = std::stoi(testing::read_file(m_folder / "child.pid"));
    EXPECT_FALSE(is_running(child));

    // A deadline that has already passed gives the same text.
    m_context.deadline = m_clock.now() - std::chrono::seconds(1);
    EXPECT_EQ(failure_of({"clone"}), git_time_text);
}

TEST_F(GitRunner, TheImportFolderIsWatchedForEntriesAndBytes) {
    // Writes 20,001 files and then sleeps, so that the process is still there when the watch
    // counts the entries.
    use_stand_in(
        R"(mkdir -p "$PWD/many"; i=0; while [ $i -lt 20001 ]; do : > "$PWD/many/$i"; i=$((i+1)); done; sleep 30)");
    EXPECT_EQ(failure_of({"clone"}), git_entry_limit_text);
}

TEST_F(GitRunner, BlobsAreReadUpToExactlyTheirLimit) {
    testing::TemporaryFolder projects;
    testing::TemporaryFolder work;
    put_file(work / "icon.jpg", std::string(1000, 'j'));
    ASSERT_TRUE(testing::make_bare_repository(projects.path(), "plugins.git", work.path()));
    // File addresses are closed by default; this test needs them for its clone from the local
    // disk.
    m_context.options.allow_file_protocol = true;
    // The checkout is left out, so the file exists only as a Git object, which is what
    // read_import_blob reads.
    ASSERT_TRUE(run_import_git(m_context,
                               {"clone", "--depth=1", "--no-checkout", "--template=", "--",
                                "file://" + (projects / "plugins.git").string(), "repository"},
                               8 * 1024 * 1024));
    // The output ends in a newline; the first 40 characters are the object's id.
    const auto object =
        testing::command_output("git -C " + (projects / "plugins.git").string() + " rev-parse HEAD:icon.jpg")
            .substr(0, 40);
    EXPECT_EQ(read_import_blob(m_context, object, 1000).value(), std::string(1000, 'j'));
    // A blob over the limit gives an error, not its first 999 bytes.
    EXPECT_EQ(read_import_blob(m_context, object, 999).error(), file_size_limit_text);
}

// One leading plus is allowed. The largest value is 2^64 - 1, and one more is reported as too
// large instead of wrapping round. A sign without digits and a minus are both invalid digits,
// while empty text has a message of its own.
TEST(GitRunnerNumbers, ParseAsUnsignedDecimals) {
    EXPECT_EQ(parse_unsigned_decimal("+42").value(), 42u);
    EXPECT_EQ(parse_unsigned_decimal("18446744073709551615").value(), UINT64_MAX);
    EXPECT_EQ(parse_unsigned_decimal("18446744073709551616").error(),
              "number too large to fit in target type");
    EXPECT_EQ(parse_unsigned_decimal("").error(), "cannot parse integer from empty string");
    EXPECT_EQ(parse_unsigned_decimal("+").error(), "invalid digit found in string");
    EXPECT_EQ(parse_unsigned_decimal("-1").error(), "invalid digit found in string");
}

}  // namespace
}  // namespace zuvo::plugin_manager
