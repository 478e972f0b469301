#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// A loopback HTTPS git server for tests: git's smart HTTP through Debian git's own
// `git http-backend`, run as a CGI program for each request over the bare repositories below
// `projects`. It is the test relay underneath, so the relay's recording of request headers and
// its scripted replies (redirects, stalls) work here too: queued replies come before git's.
class TestGitServer {
public:
    static std::expected<std::unique_ptr<TestGitServer>, std::string> start(std::filesystem::path projects);

    // "https://127.0.0.1:<port>/<name>".
    std::string repository_url(std::string_view name) const;
    TestRelay& relay() { return *m_relay; }
    const std::string& certificate_authority_pem() const { return m_relay->certificate_authority_pem(); }

private:
    explicit TestGitServer(std::unique_ptr<TestRelay> relay) : m_relay(std::move(relay)) {}
    std::unique_ptr<TestRelay> m_relay;
};

// Builds the bare repository `<projects>/<name>` from the files of `work` (a folder the test
// filled) with one commit by real git, and answers `git rev-parse HEAD` of it.
std::expected<std::string, std::string> make_bare_repository(const std::filesystem::path& projects,
                                                             std::string_view name,
                                                             const std::filesystem::path& work);

}  // namespace zuvo::testing
