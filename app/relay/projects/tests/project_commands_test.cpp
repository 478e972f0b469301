// Workflow runs and git authorisation through the dispatcher: what the relay sees of a page
// request, and the authorisation that real git carries to the loopback relay.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/relay/projects/git_authorization.hpp"
#include "core/text/base64.hpp"
#include "testing/app/relay_door_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/node_judge.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::projects {
namespace {

using nlohmann::json;
using platform::shell::AnswerKind;
using zuvo::testing::RecordedAnswer;
using zuvo::testing::ScriptedReply;

const std::string workflow = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string last_run = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// 64 lower-case hexadecimal digits, the form the path check wants for the key.
const std::string owner(64, 'e');

// Calls both commands by name through the dispatcher against the fixture's loopback relay, so
// argument decoding and error texts are tested along with the commands.
class ProjectCommandsTest : public zuvo::testing::RelayDoorTest {
protected:
    // Without a cursor the argument is sent as JSON null, which the command takes as absent and so
    // asks for the first page.
    RecordedAnswer runs(std::string id, json cursor = nullptr) {
        return call("relay_workflow_runs",
                    {{"community", relay->origin()}, {"id", std::move(id)}, {"cursor", cursor}});
    }

    RecordedAnswer authorization(const std::string& repository) {
        return call("relay_git_authorization", {{"community", relay->origin()}, {"repository", repository}});
    }

    std::string repository() const { return relay->url("/git/" + owner + "/zuvo.git"); }

    // Both steps throw on bad input, so a token that is not base64 of JSON fails the test.
    static json event_of(const std::string& token) {
        const auto bytes = text::base64_decode(token).value();
        return json::parse(std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(ProjectCommandsTest, ReadsAPageOfRunsWithASignedGetOfTheFormEncodedCursor) {
    const RecordedAnswer first = runs(workflow);
    ASSERT_EQ(first.kind, AnswerKind::Success) << first.value;
    // The second answer is a 404 to show that an HTTP error status reaches the caller as a result
    // and not as a command error.
    relay->enqueue(ScriptedReply::with_body(404, "{}"));
    const RecordedAnswer next =
        runs(workflow, {{"before", "2024-01-02T03:04:05+01:00"}, {"beforeId", last_run}});
    EXPECT_EQ(next.value["status"], 404);

    const auto received = relay->requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].target, "/workflows/" + workflow + "/runs?limit=20");
    // The colons become %3A and the plus of the time zone becomes %2B; a bare plus would be read
    // as a space in a form-encoded query.
    const std::string target =
        "/workflows/" + workflow +
        "/runs?limit=20&before=2024-01-02T03%3A04%3A05%2B01%3A00&before_id=" + last_run;
    EXPECT_EQ(received[1].target, target);
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_TRUE(received[1].body.empty());
    const json event = zuvo::testing::decode_authorization(received[1].header("Authorization").value());
    // The signed request carries a nonce as a third tag, which the git authorisation does not
    // have. Only the tag's name is compared, not its value.
    ASSERT_EQ(event["tags"].size(), 3u);
    // The signed URL includes the query with its escapes, exactly as it was requested.
    EXPECT_EQ(event["tags"][0], json::array({"u", relay->url(target)}));
    EXPECT_EQ(event["tags"][1], json::array({"method", "GET"}));
    EXPECT_EQ(event["tags"][2][0], "nonce");

    // A separate Node script judges the same header against the URL and method, so the test does
    // not rest on this program's own decoding alone.
    const json judged = {{"authorization", *received[1].header("Authorization")},
                         {"url", relay->url(target)},
                         {"method", "GET"}};
    EXPECT_EQ(zuvo::testing::run_node_judge("nip98.mjs", {judged.dump()}), std::vector<std::string>{"ok"});
}

TEST_F(ProjectCommandsTest, RefusesMalformedIdsAndCursorsBeforeAnyRequest) {
    std::string upper = workflow;
    for (char& letter : upper) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    // The same id without hyphens leaves 32 hexadecimal digits, which must be refused just like
    // the upper-case form.
    std::string bare = workflow;
    std::erase(bare, '-');
    EXPECT_EQ(runs(upper).value, "Invalid workflow read");
    EXPECT_EQ(runs(bare).value, "Invalid workflow read");
    // The cursor's parts are judged separately: a date without a time, slashes in the date, and an
    // upper-case run id under a good time each fail.
    EXPECT_EQ(runs(workflow, {{"before", "2024-01-02"}, {"beforeId", last_run}}).value,
              "Invalid workflow read");
    EXPECT_EQ(runs(workflow, {{"before", "2024/01/02T03:04:05Z"}, {"beforeId", last_run}}).value,
              "Invalid workflow read");
    EXPECT_EQ(runs(workflow, {{"before", "2024-01-02T03:04:05Z"}, {"beforeId", upper}}).value,
              "Invalid workflow read");
    // A cursor without beforeId already fails while the arguments are decoded, hence the different
    // error. Only its first 12 characters are compared, leaving the detail free to change.
    EXPECT_EQ(runs(workflow, {{"before", "2024-01-02T03:04:05Z"}}).value.get<std::string>().substr(0, 12),
              "invalid args");
    // Covers all the calls above at once: none of them got as far as the relay.
    EXPECT_TRUE(relay->requests().empty());
}

TEST_F(ProjectCommandsTest, AnswersOfMoreThanOneMebibyteAreRefused) {
    // 1,048,574 letters and two quotes make 1,048,576 bytes, exactly 1 MiB. The added space below
    // makes the body one byte too long.
    const std::string largest = "\"" + std::string(1'048'574, 'r') + "\"";
    relay->enqueue(ScriptedReply::with_body(200, largest));
    EXPECT_EQ(runs(workflow).value["body"], largest);
    relay->enqueue(ScriptedReply::with_body(200, largest + " "));
    EXPECT_EQ(runs(workflow).value, "Relay response is too large");
}

TEST(RepositoryInCommunityTest, AcceptsOnlyTheRelaysOwnRepositoryPaths) {
    const std::string origin = "https://relay.example.com";
    const std::string base = origin + "/git/" + owner + "/";
    struct Case {
        std::string repository;
        bool accepted;
    };
    // The suffix ".git" is optional. Each refused case breaks one rule: a query, a fragment, a
    // fourth empty segment from the trailing slash, an upper-case key, another port, host or user,
    // a scheme the parser would rewrite, a bad name, a wrong path, or text that is not an absolute
    // URL.
    const std::vector<Case> cases = {
        {base + "zuvo.git", true},
        {base + "zuvo", true},
        {base + "zuvo.git?x=1", false},
        {base + "zuvo.git#top", false},
        {base + "zuvo.git/", false},
        {origin + "/git/" + std::string(64, 'E') + "/zuvo.git", false},
        {"https://relay.example.com:8443/git/" + owner + "/zuvo.git", false},
        {"https://other.example.com/git/" + owner + "/zuvo.git", false},
        {"https://user@relay.example.com/git/" + owner + "/zuvo.git", false},
        {"HTTPS://relay.example.com/git/" + owner + "/zuvo.git", false},
        {base + ".hidden.git", false},
        {base + "a..b.git", false},
        {origin + "/git/" + owner, false},
        {origin + "/repo/" + owner + "/zuvo.git", false},
        {"/git/" + owner + "/zuvo.git", false},
    };
    for (const Case& each : cases) {
        const auto checked = check_repository_in_community(origin, each.repository);
        EXPECT_EQ(checked.has_value(), each.accepted) << each.repository;
        if (!each.accepted) {
            EXPECT_EQ(checked.error(), "Not a repository in this zuvo") << each.repository;
        }
    }
    // The repository would be acceptable under the HTTPS origin, but the origin is parsed first
    // and its own message is returned.
    EXPECT_EQ(check_repository_in_community("http://relay.example.com", base + "zuvo.git").error(),
              "Relay access requires an HTTPS origin without credentials or a path");
}

// Makes an authorisation, hands it to the real git program and checks that the relay receives it
// unchanged.
TEST_F(ProjectCommandsTest, GitCarriesTheAuthorisationThroughItsEnvironment) {
    const RecordedAnswer answer = authorization(repository());
    ASSERT_EQ(answer.kind, AnswerKind::Success) << answer.value;
    const std::string token = answer.value;
    EXPECT_TRUE(relay->requests().empty()) << "the authorisation is made without the relay";
    const json event = event_of(token);
    // json::array is needed for the outer list: a plain list of string-led pairs would become a
    // JSON object.
    EXPECT_EQ(event["tags"], json::array({{"u", repository()}, {"method", "GET"}}));

    const zuvo::testing::TemporaryFolder home;
    zuvo::testing::write_file(home / "relay-ca.pem", relay->certificate_authority_pem());
    // Git reads settings from numbered KEY and VALUE pairs, and the count must match them. One
    // adds the header, the other names the authority file for the loopback certificate. The
    // temporary home and the disabled system configuration keep the machine's own git settings
    // out, and with prompts off git fails instead of waiting for a password.
    const std::map<std::string, std::string> environment = {
        {"HOME", home.path().string()},
        {"PATH", "/usr/bin:/bin"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_COUNT", "2"},
        {"GIT_CONFIG_KEY_0", "http.extraHeader"},
        {"GIT_CONFIG_VALUE_0", "Authorization: Nostr " + token},
        {"GIT_CONFIG_KEY_1", "http.sslCAInfo"},
        {"GIT_CONFIG_VALUE_1", (home / "relay-ca.pem").string()},
    };
    const std::vector<std::string> arguments = {"ls-remote", repository()};
    ASSERT_TRUE(zuvo::testing::program_output("/usr/bin/git", arguments, environment));
    const auto received = relay->requests();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].method, "GET");
    // Git appends its own path and query to the repository URL, so the signed "u" tag names the
    // repository and not the address actually requested.
    EXPECT_EQ(received[0].target, "/git/" + owner + "/zuvo.git/info/refs?service=git-upload-pack");
    EXPECT_EQ(received[0].header("Authorization"), "Nostr " + token);

    // The judge is also given the key of the fixture's identity, so it has the expected signer as
    // well as the URL.
    const json judged = {{"token", token}, {"url", repository()}, {"pubkey", own_key()}};
    EXPECT_EQ(zuvo::testing::run_node_judge("git_authorization.mjs", {judged.dump()}),
              std::vector<std::string>{"ok"});
}

TEST_F(ProjectCommandsTest, EachSecondGivesAnotherAuthorisation) {
    // Atomic because the client's clock may be read on another thread than the one that advances
    // it here.
    std::atomic<std::int64_t> seconds{1'700'000'000};
    // A new set of states replaces the fixture's, so the command finds a client with this test's
    // clock. The new set starts empty, so the identity must be registered again too.
    m_states = std::make_shared<app::dispatch::ManagedStates>();
    m_states->manage(std::make_shared<app::identity::IdentityHost>(*identity.host));
    m_states->manage(std::shared_ptr<app::relay::RelayHttpClient>(zuvo::testing::client_for(*relay, {}, [&] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds.load()));
    })));
    const std::string first = authorization(repository()).value;
    seconds += 1;
    const std::string second = authorization(repository()).value;
    EXPECT_NE(first, second);
    // The relay client's clock sets created_at, so one second more gives a different event and
    // with it a different token.
    EXPECT_EQ(event_of(first)["created_at"], 1'700'000'000);
    EXPECT_EQ(event_of(second)["created_at"], 1'700'000'001);
    // The trailing slash adds an empty fourth segment to the path, which the command refuses.
    EXPECT_EQ(authorization(repository() + "/").value, "Not a repository in this zuvo");
    // The repository is good here; the spoilt origin is what fails, and its message reaches the
    // caller through the command.
    EXPECT_EQ(
        call("relay_git_authorization", {{"community", relay->origin() + "x"}, {"repository", repository()}})
            .value,
        "Relay access requires an HTTPS origin without credentials or a path");
}

}  // namespace
}  // namespace zuvo::app::relay::projects
