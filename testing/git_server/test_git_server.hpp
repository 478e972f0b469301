#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// A loopback HTTPS git server for tests: git's smart HTTP through Debian git's own
// `git http-backend`, run as a CGI program for each request over the bare repositories below
// `projects`. It is the test relay underneath, so the relay's recording of request headers and
// its scripted replies (redirects, stalls) work here too: queued replies come before git's.
class TestGitServer {
public:
    // How the server answers, changed at any time from any thread.
    struct Modes {
        // Every request without an "Authorization: Nostr …" header is answered 401.
        std::atomic<bool> require_nostr_authorization = false;
        // The client's Git-Protocol header is not handed to git, which then speaks protocol
        // version 0: a commit that is not advertised cannot be fetched by its id.
        std::atomic<bool> protocol_v0 = false;
    };

    static std::expected<std::unique_ptr<TestGitServer>, std::string> start(std::filesystem::path projects);

    // "https://127.0.0.1:<port>/<name>".
    std::string repository_url(std::string_view name) const;
    // Where a community relay keeps a project's repository: "git/<owner>/<dtag>.git" below the
    // projects folder, served at "/git/<owner>/<dtag>.git".
    static std::filesystem::path project_repository(const std::filesystem::path& projects,
                                                    std::string_view owner, std::string_view dtag);
    TestRelay& relay() { return *m_relay; }
    Modes& modes() { return *m_modes; }
    const std::string& certificate_authority_pem() const { return m_relay->certificate_authority_pem(); }

private:
    TestGitServer(std::unique_ptr<TestRelay> relay, std::shared_ptr<Modes> modes)
        : m_relay(std::move(relay)), m_modes(std::move(modes)) {}
    std::unique_ptr<TestRelay> m_relay;
    std::shared_ptr<Modes> m_modes;
};

// git's answer to one smart-HTTP request for the bare repositories below `projects` (the request's
// path names the repository from there), for a stand-in that serves git beside other routes.
ScriptedReply git_http_backend_reply(const std::filesystem::path& projects, const TestGitServer::Modes& modes,
                                     const RecordedRequest& request);

// One file of a generated repository; a link's content is its target.
struct FixtureFile {
    std::string path;
    std::string content;
    bool link = false;
};

// A repository that git fast-import builds at once, however large: the first commit holds
// `files` (and a submodule at `submodule_path` when given), and each further commit rewrites
// "history.txt". Commit n (from 1) is by "Author n" at 1,700,000,000 + n seconds, with the
// subject "Commit n".
struct FixtureRepository {
    std::string object_format = "sha1";
    std::size_t commits = 1;
    std::vector<FixtureFile> files;
    std::optional<std::string> submodule_path;
};

// Builds the bare repository at `bare` (an empty remote when `repository` is none) and answers
// `git rev-parse HEAD` of it (empty for an empty one).
std::expected<std::string, std::string> make_fixture_repository(
    const std::filesystem::path& bare, const std::optional<FixtureRepository>& repository);

// Builds the bare repository `<projects>/<name>` from the files of `work` (a folder the test
// filled) with one commit by real git, and answers `git rev-parse HEAD` of it.
std::expected<std::string, std::string> make_bare_repository(const std::filesystem::path& projects,
                                                             std::string_view name,
                                                             const std::filesystem::path& work);

}  // namespace zuvo::testing
