/*
 * Checks the complete environment prepared for git against a map built by hand from this process's
 * variables and the fixed settings. Whole maps are compared, so an unexpected variable fails the
 * test just as a missing one does. The second check reuses the first map and adds only what a test
 * authority changes.
 */
#include "app/relay/project_git/git_context.hpp"

#include <gtest/gtest.h>

#include "testing/process_environment.hpp"

namespace zuvo::app::relay::project_git {
namespace {

TEST(GitEnvironment, IsThisProcesssOwnWithoutGitOrPathVariablesAndWithTheLockedSettings) {
    // These are set before either map is built: the first two must be gone from the result and the
    // third must come through.
    const testing::ScopedEnvironmentVariable ssh("GIT_SSH_COMMAND", "ssh -o ProxyCommand=evil");
    const testing::ScopedEnvironmentVariable odd_path("Path", "/elsewhere");
    const testing::ScopedEnvironmentVariable kept("ZUVO_KEPT", "kept");
    const SecretBytes header("Authorization: Nostr dG9rZW4=");
    const std::filesystem::path folder = "/tmp/zuvo-project-read-abc123";

    platform::Environment expected;
    for (const auto& [name, value] : testing::process_environment()) {
        if (!name.starts_with("GIT_") && name != "Path" && name != "PATH") {
            expected[name] = value;
        }
    }
    // The filter above takes out both spellings, and only the value of PATH is put back, so
    // "/elsewhere" must not appear. The process running the test needs a PATH for this lookup.
    expected["PATH"] = testing::process_environment().at("PATH");
    // The ceiling "/tmp" is the parent of the read's folder. Git reads only the numbered pairs
    // below the count, so 9 covers keys 0 to 8. Protocols are refused in general by key 4, and
    // keys 5 and 6 allow http and https again.
    const platform::Environment locked = {
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CEILING_DIRECTORIES", "/tmp"},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_CONFIG_COUNT", "9"},
        {"GIT_CONFIG_KEY_0", "http.extraHeader"},
        {"GIT_CONFIG_VALUE_0", "Authorization: Nostr dG9rZW4="},
        {"GIT_CONFIG_KEY_1", "http.followRedirects"},
        {"GIT_CONFIG_VALUE_1", "false"},
        {"GIT_CONFIG_KEY_2", "credential.helper"},
        {"GIT_CONFIG_VALUE_2", ""},
        {"GIT_CONFIG_KEY_3", "core.hooksPath"},
        {"GIT_CONFIG_VALUE_3", "/dev/null"},
        {"GIT_CONFIG_KEY_4", "protocol.allow"},
        {"GIT_CONFIG_VALUE_4", "never"},
        {"GIT_CONFIG_KEY_5", "protocol.http.allow"},
        {"GIT_CONFIG_VALUE_5", "always"},
        {"GIT_CONFIG_KEY_6", "protocol.https.allow"},
        {"GIT_CONFIG_VALUE_6", "always"},
        {"GIT_CONFIG_KEY_7", "fetch.fsckObjects"},
        {"GIT_CONFIG_VALUE_7", "true"},
        {"GIT_CONFIG_KEY_8", "transfer.fsckObjects"},
        {"GIT_CONFIG_VALUE_8", "true"},
    };
    // insert keeps the values already present, which does no harm here because the loop left out
    // every name starting with GIT_.
    expected.insert(locked.begin(), locked.end());
    EXPECT_EQ(git_environment(folder, header, std::nullopt), expected);

    // The extra pair has index 9, so the count must rise to 10 for git to read it.
    expected["GIT_CONFIG_COUNT"] = "10";
    expected["GIT_CONFIG_KEY_9"] = "http.sslCAInfo";
    expected["GIT_CONFIG_VALUE_9"] = "/tests/authority.pem";
    EXPECT_EQ(git_environment(folder, header, GitTestAuthority{"/tests/authority.pem"}), expected);
}

}  // namespace
}  // namespace zuvo::app::relay::project_git
