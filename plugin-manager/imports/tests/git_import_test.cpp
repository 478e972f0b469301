/*
 * Tests the import of plugins from a Git repository, from the check of the address to the finished
 * preview. The fixture starts a local HTTPS server over a folder of bare repositories, and tests
 * publish a work tree there, import it by URL and look at the preview, the recorded requests or
 * the error text. Many of them also check that no import folder is left behind. The tests at the
 * end call the address check and the parser of tree listings directly, without a server.
 */
#include "plugin-manager/imports/git_import.hpp"

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "plugin-manager/imports/repository_tree.hpp"
#include "plugin-manager/imports/repository_url.hpp"
#include "plugin-manager/imports/tests/plugin_tree.hpp"
#include "testing/child_process.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::plugin_manager {
namespace {

using test_support::put_file;
using test_support::put_plugin;

// Runs a thousand times faster than real time, so a 60-second deadline passes in 60 ms.
class HurriedClock final : public platform::Clock {
public:
    // Adds a thousand times the real time passed since construction, so 10 ms of waiting reads as
    // 10 seconds.
    [[nodiscard]] time_point now() const override {
        return m_start + (std::chrono::steady_clock::now() - m_start) * 1000;
    }
    // Does not wait at all; only reads of now() see the time pass.
    platform::Task<void> wait_until(time_point) override { co_return; }

private:
    time_point m_start = std::chrono::steady_clock::now();
};

// Imports below the test's own temporary folder (see the fixture), so tests running at the same
// time cannot see each other's.
std::vector<std::filesystem::path> import_folders() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().starts_with("zuvo-git-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

class GitImport : public ::testing::Test {
protected:
    // A failed start ends the set-up before m_server is dereferenced, and GoogleTest then skips
    // the test body.
    void SetUp() override {
        auto started = testing::TestGitServer::start(m_projects.path());
        ASSERT_TRUE(started) << started.error();
        m_server = std::move(*started);
        // The server's certificate comes from its own authority, so Git must be given that
        // authority's file to accept the HTTPS connection.
        put_file(m_files / "authority.pem", m_server->certificate_authority_pem());
        m_settings.runner.certificate_authority_file = m_files / "authority.pem";
    }

    // Returns the commit at the head of the new repository. It reports failure with EXPECT and an
    // empty string, because ASSERT can only be used in functions that return void.
    std::string publish(const std::string& name, const std::filesystem::path& work) {
        auto head = testing::make_bare_repository(m_projects.path(), name, work);
        EXPECT_TRUE(head) << head.error();
        return head.value_or("");
    }

    testing::TemporaryFolder m_temporary;
    // Declared right after the folder it names, because the initializer reads that path and
    // members are built in this order.
    testing::ScopedEnvironmentVariable m_temporary_variable{"TMPDIR", m_temporary.path().string()};
    testing::TemporaryFolder m_projects;
    testing::TemporaryFolder m_files;
    // Declared after m_projects, so it is destroyed before the folder it serves.
    std::unique_ptr<testing::TestGitServer> m_server;
    // SetUp fills in the certificate authority; a test may change more, such as the clock, before
    // it imports.
    GitImportSettings m_settings;
};

TEST_F(GitImport, PreviewsThePluginFoldersOfTheServedCommit) {
    testing::TemporaryFolder work;
    put_plugin(work.path(), "demo.top");
    put_plugin(work / "plugins" / "a", "demo.a");
    put_file(work / "plugins" / "a" / "README.md", "# A");
    // Folders named node_modules and target are passed over, so these two complete plugins give
    // neither candidates nor warnings.
    put_plugin(work / "node_modules" / "dep", "demo.dep");
    put_plugin(work / "target" / "out", "demo.out");
    // A hidden folder is not passed over here, unlike in the scan of a local folder: its manifest
    // without a plugin.js gives a warning.
    put_file(work / ".config" / "manifest.json", test_support::manifest_json("demo.hidden"));
    put_file(work / "lonely" / "plugin.signature.json", "{}");
    put_file(work / "linked" / "manifest.json", test_support::manifest_json("demo.linked"));
    // The target exists in the repository, but Git stores the link as a link, so the folder counts
    // as having no built plugin.js.
    std::filesystem::create_symlink("../plugin.js", work / "linked" / "plugin.js");
    const auto head = publish("plugins.git", work.path());

    const auto url = m_server->repository_url("plugins.git");
    // The blanks around the reference are trimmed: the recorded source below says "main".
    const auto preview = import_git_repository(url, " main ", std::nullopt, m_settings).value();
    ASSERT_EQ(preview.candidates.size(), 2u);
    EXPECT_EQ(preview.candidates[0].path, ".");
    EXPECT_EQ(preview.candidates[1].path, "plugins/a");
    EXPECT_TRUE(preview.candidates[1].readme_revision.has_value());
    EXPECT_EQ(preview.commit, head);
    EXPECT_EQ(preview.source, url);
    // A repository has no local folder to point at; its origin is kept in git_source, with "." as
    // the path.
    EXPECT_FALSE(preview.root.has_value());
    EXPECT_EQ(preview.git_source, (records::GitSource{url, "main", "."}));
    // The order counts too: ".config" comes last, although it sorts before the other two names.
    EXPECT_EQ(preview.warnings,
              (std::vector<std::string>{
                  "linked: No built plugin.js beside manifest.json; build the plugin first",
                  "lonely: Incomplete signed plugin release pair",
                  ".config: No built plugin.js beside manifest.json; build the plugin first",
              }));
    EXPECT_TRUE(import_folders().empty());
}

TEST_F(GitImport, TheAuthorizationGoesOnlyToTheRepositorysRequests) {
    testing::TemporaryFolder private_work;
    testing::TemporaryFolder public_work;
    put_plugin(private_work.path(), "demo.private");
    put_plugin(public_work.path(), "demo.public");
    publish("private.git", private_work.path());
    publish("public.git", public_work.path());

    ASSERT_TRUE(import_git_repository(m_server->repository_url("private.git"), "", "dG9rZW4=", m_settings));
    // Copied before the second import, so its size later marks where that import's requests begin.
    const auto private_requests = m_server->relay().requests();
    ASSERT_FALSE(private_requests.empty());
    // No request of the import may leave the repository's path, and each one carries the token
    // behind the word Nostr.
    for (const auto& request : private_requests) {
        EXPECT_TRUE(request.target.starts_with("/private.git/")) << request.target;
        EXPECT_EQ(request.header("authorization"), "Nostr dG9rZW4=") << request.target;
    }
    ASSERT_TRUE(import_git_repository(m_server->repository_url("public.git"), "", std::nullopt, m_settings));
    const auto all_requests = m_server->relay().requests();
    // The relay still lists the requests of the first import, so the check starts behind them.
    // Without an authorization the header must be missing altogether, not just empty.
    for (auto request = all_requests.begin() + static_cast<long>(private_requests.size());
         request != all_requests.end(); ++request) {
        EXPECT_FALSE(request->header("authorization").has_value()) << request->target;
    }
}

TEST_F(GitImport, ARedirectIsNotFollowed) {
    // The next request is answered with a permanent redirect to another repository on the same
    // server. The import must end with Git's own failure text and clean up after itself.
    m_server->relay().enqueue(
        testing::ScriptedReply::redirect(301, m_server->repository_url("elsewhere.git")));
    const auto failure =
        import_git_repository(m_server->repository_url("moved.git"), "", std::nullopt, m_settings);
    ASSERT_FALSE(failure);
    EXPECT_TRUE(failure.error().starts_with(git_failed_prefix)) << failure.error();
    EXPECT_TRUE(import_folders().empty());
}

TEST_F(GitImport, AStalledServerRunsIntoTheDeadlineAndLeavesNothingBehind) {
    // The git server answers through a responder, which a default reply would not override.
    m_server->relay().set_responder(
        [](const testing::RecordedRequest&) { return testing::ScriptedReply::never_answer(); });
    // Lives only as long as the test body, as does the use of the pointer stored in the settings.
    const HurriedClock clock;
    m_settings.clock = &clock;
    // The unusual name lets the process search below find this import's Git processes and no
    // others.
    const auto url = m_server->repository_url("stalled-7f3a.git");
    EXPECT_EQ(import_git_repository(url, "", std::nullopt, m_settings).error(), git_time_text);
    EXPECT_TRUE(import_folders().empty());
    // The brackets keep the search from finding itself: the pattern matches "7f3a", but its own
    // command line holds "7f3[a]". As pgrep exits with 1 when nothing matches, "|| true" turns
    // that into success.
    EXPECT_EQ(testing::command_output("pgrep -f stalled-7f3[a] || true"), "");
}

TEST_F(GitImport, RefusedAddressesStartNoProcess) {
    testing::TemporaryFolder stand_in;
    put_file(stand_in / "git", "#!/bin/sh\ntouch " + (stand_in / "ran").string() + "\n");
    std::filesystem::permissions(stand_in / "git", std::filesystem::perms::owner_all);
    testing::ScopedEnvironmentVariable path("PATH", stand_in.path().string());

    // A host that begins with a dash could be read by ssh as an option, so the address is refused
    // on its parts.
    EXPECT_EQ(import_git_repository("ssh://-oProxyCommand=x/y", "", std::nullopt, m_settings).error(),
              repository_url_parts_text);
    // Likewise a reference with a leading dash could be taken for an option of Git.
    EXPECT_EQ(import_git_repository("https://example.com/r.git", "-upload", std::nullopt, m_settings).error(),
              invalid_reference_text);
    EXPECT_EQ(import_git_repository("https://example.com/r.git", "", "bad-token", m_settings).error(),
              invalid_authorization_text);
    // An empty authorization is not the same as none: std::nullopt means an import without one,
    // while empty text is refused.
    EXPECT_EQ(import_git_repository("https://example.com/r.git", "", "", m_settings).error(),
              invalid_authorization_text);
    EXPECT_FALSE(std::filesystem::exists(stand_in / "ran"));
    EXPECT_TRUE(import_folders().empty());
}

TEST(RepositoryUrl, ChecksAndExpandsAddresses) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Given for parts of a full address that are not allowed, such as a plain http scheme, a user
    // in an https address, a query, a fragment or an empty path. Host names are judged with their
    // escapes decoded: %2D is a dash and is refused at the start, while %65 is an "e" and passes,
    // with the address left as written.
    const std::string parts(repository_url_parts_text);
    // Given for text that is neither a full address nor one of the short forms, such as three
    // parts without a host or an empty user or host before the colon.
    const std::string form(repository_url_form_text);
    const std::vector<Case> cases = {
        {"owner/repo", "https://github.com/owner/repo"},
        {"owner/", std::string(repository_url_tree_text)},
        {"a/b/c", form},
        {"  github.com/owner/repo.git ", "https://github.com/owner/repo.git"},
        {"git@example.com:team/repo.git", "ssh://git@example.com/team/repo.git"},
        {"@example.com:team/repo", form},
        {"git@:team/repo", form},
        {"a/git@example.com:repo", form},
        {"HTTPS://EXAMPLE.COM/Team/Repo", "https://example.com/Team/Repo"},
        {"ssh://git@Example.com/Repo", "ssh://git@Example.com/Repo"},
        {"https://user@example.com/r", parts},
        {"https://example.com/r?", parts},
        {"https://example.com/r#", parts},
        {"https://example.com/", parts},
        {"https://example.com", parts},
        {"http://example.com/r", parts},
        {"file:///srv/r", parts},
        {"ssh://-oProxyCommand=x/y", parts},
        {"ssh://%2DoProxyCommand=x/y", parts},
        {"ssh://git@%2doProxyCommand=x/y", parts},
        {"ssh://git@exa%20mple.com/r", parts},
        {"ssh://git@exa%2Fmple.com/r", parts},
        {"ssh://git@%65xample.com/r", "ssh://git@%65xample.com/r"},
        {"ssh://git@my_host.example/r", "ssh://git@my_host.example/r"},
        {"ssh://git@[::1]/r", "ssh://git@[::1]/r"},
        {"ssh://git@192.168.0.1/r", "ssh://git@192.168.0.1/r"},
        {"ssh://-user@example.com/r", parts},
        {"https://:pw@example.com/r", parts},
        {"https://example.com/a\tb", parts},
        {"https://github.com/owner/repo/tree/main", std::string(repository_url_tree_text)},
        {"https://github.com/owner/repo/", "https://github.com/owner/repo/"},
        {"https://example.com/" + std::string(2028, 'r'), "https://example.com/" + std::string(2028, 'r')},
        {"https://example.com/" + std::string(2029, 'r'), std::string(repository_url_too_long_text)},
    };
    for (const auto& each : cases) {
        const auto result = check_repository_url(each.input);
        // Puts address or error text into one string, so the table needs a single column for both.
        EXPECT_EQ(result ? *result : result.error(), each.expected) << each.input;
    }
}

TEST(RepositoryTree, ReadsTheTreeListing) {
    using namespace std::string_literals;
    // Each record is mode, type, object, a tab and the path, ended by a NUL. The s suffix keeps
    // the NULs, at which a plain literal would be cut. Each record is a literal of its own,
    // because \0 followed directly by the digits 10 would be read as one octal escape.
    const auto listing =
        "100644 blob aaa\tmanifest.json\0"
        "100755 blob bbb\tplugins/a/plugin.js\0"
        "120000 blob ccc\tplugins/a/README.md\0"
        "160000 commit ddd\tvendor/sub\0"
        "10064 blob eee\tshort-mode\0"
        "100644 tree fff\tnot-a-blob\0\0"s;
    const auto tree = parse_repository_tree(listing).value();
    // Regular and executable files are kept, and links are listed apart. The submodule, the
    // five-digit mode, the entry of type tree and the empty record at the end are dropped without
    // an error.
    EXPECT_EQ(tree.blobs,
              (std::map<std::string, std::string>{{"manifest.json", "aaa"}, {"plugins/a/plugin.js", "bbb"}}));
    EXPECT_EQ(tree.links, std::set<std::string>{"plugins/a/README.md"});
    // Without a tab there is no telling where the path begins, so the whole listing is refused.
    EXPECT_EQ(parse_repository_tree("100644 blob aaa manifest.json"s).error(), invalid_git_tree_text);
    EXPECT_EQ(parse_repository_tree("100644 blob aaa\tbad\xff"s).error(), repository_names_utf8_text);

    std::string many;
    // Fills the listing to exactly 20,000 files, which still passes; the one added afterwards is
    // refused.
    for (int index = 0; index < 20'000; ++index) {
        many += "100644 blob x\tf" + std::to_string(index) + '\0';
    }
    EXPECT_TRUE(parse_repository_tree(many).has_value());
    many += "100644 blob x\tlast"s + '\0';
    EXPECT_EQ(parse_repository_tree(many).error(), repository_files_limit_text);

    // The result is a prefix with its trailing slash, and empty text means the top of the
    // repository. Text that names no marker gives std::nullopt, so the two must not be mixed up.
    // The whole file name has to match, including its case.
    EXPECT_EQ(plugin_folder_of_marker("manifest.json"), "");
    EXPECT_EQ(plugin_folder_of_marker("tools/hello/plugin.artifact.json"), "tools/hello/");
    EXPECT_EQ(plugin_folder_of_marker("tools/xmanifest.json"), std::nullopt);
    EXPECT_EQ(plugin_folder_of_marker("Manifest.json"), std::nullopt);
}

}  // namespace
}  // namespace zuvo::plugin_manager
