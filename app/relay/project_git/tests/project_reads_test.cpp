// Reads registered together on a clock the test moves: the slots, the deadline that counts from
// registration, and what the server saw.
#include "app/relay/project_git/project_reads.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "testing/app/relay_fixture.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/manual_clock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::project_git {
namespace {

using namespace std::chrono_literals;
using Answer = std::expected<records::RelayResponse, std::string>;

// Three reads are registered at one moment of a manual clock. Two reach a server that never
// replies, the third stays queued, and one step of the clock must end all three alike.
TEST(ProjectReads, ThreeReadsAgainstAStallAllEndAtTheirDeadlineAndTheThirdNeverRunsGit) {
    testing::TemporaryFolder folder;
    const std::string owner(64, 'd');
    ASSERT_TRUE(testing::make_fixture_repository(
        testing::TestGitServer::project_repository(folder.path(), owner, "p"),
        testing::FixtureRepository{.object_format = "sha1",
                                   .commits = 1,
                                   .files = {{"README.md", "x\n"}},
                                   .submodule_path = std::nullopt}));
    auto server = testing::TestGitServer::start(folder.path());
    ASSERT_TRUE(server) << server.error();
    (*server)->relay().enqueue(testing::ScriptedReply::never_answer());
    (*server)->relay().enqueue(testing::ScriptedReply::never_answer());
    testing::write_file(folder / "authority.pem", (*server)->certificate_authority_pem());

    auto clock = std::make_shared<testing::ManualClock>();
    const ProjectReads reads(
        ProjectReadOptions{.clock = clock, .test_authority = GitTestAuthority{folder / "authority.pem"}});
    platform::Runtime runtime{{.asynchronous = 2, .blocking = 1}};
    auto signer = std::make_shared<testing::KeySigner>();
    std::vector<std::future<Answer>> answers;
    auto start = [&](const std::string& id) {
        answers.push_back(
            platform::asio::co_spawn(runtime.io_context(),
                                     run_project_read(reads, signer, (*server)->relay().origin(), id,
                                                      records::GitRead{owner, "p", {}, {}}),
                                     platform::asio::use_future));
    };
    start("stalled-1");
    start("stalled-2");
    // Both stalled reads must be seen at the server before the third starts, otherwise the third
    // could take a slot ahead of one of them.
    ASSERT_EQ((*server)->relay().wait_for_requests(2, 30s).size(), 2u);
    start("waiting-3");
    // The clock may move only once the third read is queued. Registered after the step, it would
    // count its deadline from the later time and outlast it.
    while (reads_waiting_for_a_slot() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    clock->advance(12s);
    for (auto& answer : answers) {
        // A read that runs out of time still gives a relay response, so the status and body are
        // checked on the value side and not as an error.
        const Answer answered = answer.get();
        ASSERT_TRUE(answered) << answered.error();
        EXPECT_EQ(answered->status, 503);
        EXPECT_EQ(answered->body, R"({"error":"Repository content could not be read"})");
    }
    // Still two requests after all three answers: the queued read ended without contacting the
    // server.
    EXPECT_EQ((*server)->relay().requests().size(), 2u);
}

}  // namespace
}  // namespace zuvo::app::relay::project_git
