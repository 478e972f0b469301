/*
 * Builds an environment that carries git's configuration in numbered GIT_CONFIG_KEY_n and
 * GIT_CONFIG_VALUE_n pairs. The inherited variables are filtered first, so that none of them can
 * add to or override what is set afterwards.
 */
#include "app/relay/project_git/git_context.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "app/relay/project_git/git_child_environment.hpp"

namespace zuvo::app::relay::project_git {
namespace {

// After the header (setting 0): no redirects, no credential helper, no hooks, only HTTP(S),
// every received object checked.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> locked_settings = {{
    {"http.followRedirects", "false"},
    {"credential.helper", ""},
    {"core.hooksPath", "/dev/null"},
    {"protocol.allow", "never"},
    {"protocol.http.allow", "always"},
    {"protocol.https.allow", "always"},
    {"fetch.fsckObjects", "true"},
    {"transfer.fsckObjects", "true"},
}};

// Git reads the pairs from 0 up to the count and fails on a gap, so each index must be used once
// and in sequence.
void add_setting(platform::Environment& environment, std::size_t index, std::string_view key,
                 std::string value) {
    const std::string number = std::to_string(index);
    environment["GIT_CONFIG_KEY_" + number] = std::string(key);
    environment["GIT_CONFIG_VALUE_" + number] = std::move(value);
}

}  // namespace

platform::Environment git_environment(const std::filesystem::path& directory, const SecretBytes& header_line,
                                      const std::optional<GitTestAuthority>& test_authority) {
    platform::Environment environment = env_without_git_variables(platform::current_environment());
    // The filter dropped PATH in every spelling; this puts back a single one, empty if the process
    // has none.
    environment["PATH"] = platform::environment_variable("PATH").value_or("");
    environment["GIT_CONFIG_NOSYSTEM"] = "1";
    environment["GIT_CEILING_DIRECTORIES"] = directory.parent_path().string();
    environment["GIT_CONFIG_GLOBAL"] = "/dev/null";
    environment["GIT_TERMINAL_PROMPT"] = "0";
    // Passed as a setting in the environment, the header stays out of the argument list.
    add_setting(environment, 0, "http.extraHeader", std::string(header_line.view()));
    std::size_t count = 1;
    for (const auto& [key, value] : locked_settings) {
        add_setting(environment, count++, key, std::string(value));
    }
    if (test_authority) {
        add_setting(environment, count++, "http.sslCAInfo", test_authority->certificate_file.string());
    }
    // One past the last index, so it is written after the optional setting: 9 without a test
    // authority, 10 with one.
    environment["GIT_CONFIG_COUNT"] = std::to_string(count);
    return environment;
}

}  // namespace zuvo::app::relay::project_git
