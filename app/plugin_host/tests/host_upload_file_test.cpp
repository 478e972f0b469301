// The file rules of an upload, the read that must be of the file checked, and the upload's own
// deadline, against the loopback relay.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <future>
#include <thread>

#include "app/plugin_host/host_files.hpp"
#include "app/plugin_host/host_upload.hpp"
#include "app/plugin_host/host_upload_file.hpp"
#include "platform/runtime.hpp"
#include "testing/manual_clock.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::plugin_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plugin_manager::records::HostGrants;

HostGrants grants_of(std::vector<std::string> origins, bool files) {
    HostGrants grants;
    grants.network_origins = std::move(origins);
    grants.files = files;
    return grants;
}

// Calls the check and the read directly on real files, with no relay or runtime. The home folder
// and the outside folder are siblings under one root, so a path can leave home without leaving the
// temporary folder.
class HostUploadFile : public ::testing::Test {
protected:
    HostUploadFile() {
        fs::create_directories(m_home / "sub");
        fs::create_directories(m_outside);
        testing::write_file(m_home / "a.tar.gz", "archive");
    }

    // Folds the three outcomes into one string: "ok", the refusal text, or the canonical path when
    // it differs from the one given. A table row can then state its expectation as a single value.
    std::string check(const std::string& path, const std::optional<std::string>& home) const {
        const auto checked = check_upload_file(m_grants, m_url, path, home);
        if (!checked) {
            return checked.error();
        }
        return checked->canonical == fs::path(path) ? "ok" : "another path: " + checked->canonical.string();
    }

    testing::TemporaryFolder m_folder;
    // Resolved up front because the temporary folder may itself be reached through a link. Paths
    // built on the unresolved name would not be canonical, and the cases expecting "ok" would be
    // refused.
    fs::path m_root = fs::canonical(m_folder.path());
    fs::path m_home = m_root / "home";
    fs::path m_outside = m_root / "outside";
    HostGrants m_grants = grants_of({"https://api.example"}, true);
    url::Url m_url = *url::Url::parse("https://api.example/upload");
};

TEST_F(HostUploadFile, OnlyAnArchiveInTheHomeFolderNamedByItsCanonicalPath) {
    const std::string home = m_home.string();
    // Has the right suffix but is a folder, so the name alone must not be enough.
    fs::create_directories(m_home / "folder.tar.gz");
    testing::write_file(m_home / "b.TAR.GZ", "x");
    testing::write_file(m_home / "c.zip", "x");
    testing::write_file(m_outside / "d.tar.gz", "x");
    fs::create_symlink(m_home / "a.tar.gz", m_home / "link.tar.gz");
    fs::create_directory_symlink(m_home / "sub", m_home / "linked");
    testing::write_file(m_home / "sub" / "e.tar.gz", "x");
    // Lies beside the home folder and points to it. It serves two opposite cases: as HOME it is
    // accepted, as part of the file's path it is refused.
    fs::create_directory_symlink(m_home, m_root / "home-link");
    testing::write_file(m_home / "limit.tar.gz", "");
    // Sets the length without writing the content, which keeps the cases at the size limit quick.
    // The limit itself is allowed and one byte more is not.
    fs::resize_file(m_home / "limit.tar.gz", upload_file_size_limit);
    testing::write_file(m_home / "over.tar.gz", "");
    fs::resize_file(m_home / "over.tar.gz", upload_file_size_limit + 1);
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> home;
        std::string_view expected;
    };
    // HOME may be reached through a link, as it is resolved before comparing, but the file's path
    // must already be spelled canonically: "/./", "/sub/../" and "//" are refused even where they
    // lead to a good archive. A missing file has its own text, whereas a missing HOME gets the
    // general one.
    const Case cases[] = {
        {"an archive at its canonical path", home + "/a.tar.gz", home, "ok"},
        {"in a sub-folder", home + "/sub/e.tar.gz", home, "ok"},
        {"no HOME", home + "/a.tar.gz", std::nullopt, upload_file_kind_text},
        {"a HOME that does not exist", home + "/a.tar.gz", home + "/missing", upload_file_kind_text},
        {"a relative path", "a.tar.gz", home, upload_file_kind_text},
        {"the suffix in capitals", home + "/b.TAR.GZ", home, upload_file_kind_text},
        {"another archive suffix", home + "/c.zip", home, upload_file_kind_text},
        {"a missing file", home + "/missing.tar.gz", home, upload_file_missing_text},
        {"a folder named like an archive", home + "/folder.tar.gz", home, upload_file_kind_text},
        {"a link to an archive", home + "/link.tar.gz", home, upload_file_kind_text},
        {"through a linked folder", home + "/linked/e.tar.gz", home, upload_file_kind_text},
        {"a HOME reached through a link", home + "/a.tar.gz", (m_root / "home-link").string(), "ok"},
        {"a path through the linked HOME", (m_root / "home-link" / "a.tar.gz").string(), home,
         upload_file_kind_text},
        {"outside the home folder", (m_outside / "d.tar.gz").string(), home, upload_file_kind_text},
        {"a dot component", home + "/./a.tar.gz", home, upload_file_kind_text},
        {"a parent component", home + "/sub/../a.tar.gz", home, upload_file_kind_text},
        {"a doubled leading slash", "/" + home + "/a.tar.gz", home, upload_file_kind_text},
        {"a doubled slash inside", home + "//a.tar.gz", home, upload_file_kind_text},
        {"exactly 100 MiB", home + "/limit.tar.gz", home, "ok"},
        {"one byte more", home + "/over.tar.gz", home, upload_file_too_large_text},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(check(each.path, each.home), each.expected);
    }
}

TEST_F(HostUploadFile, TheGrantAndTheOriginComeBeforeAnyPathRule) {
    const auto other = url::Url::parse("https://elsewhere.example/");
    // Passes a relative path and no HOME, so the path rules would refuse in any case. The text
    // that comes back then tells which rule was reached first.
    const auto refused = [&](const HostGrants& grants, const url::Url& url) {
        const auto checked = check_upload_file(grants, url, "relative", std::nullopt);
        return checked ? std::string("ok") : checked.error();
    };
    // From here each line mends one thing: first the grant, the origin and the path are all wrong,
    // then the origin and the path, then the path alone. Each expected text names the earliest
    // rule still broken.
    EXPECT_EQ(refused(grants_of({"https://api.example"}, false), *other), files_not_declared_text);
    EXPECT_EQ(refused(m_grants, *other), host_request_origin_not_declared_text);
    EXPECT_EQ(refused(m_grants, m_url), upload_file_kind_text);
}

// A file swapped after its check, by a link at its own name or at a folder on its way, is never
// read in its place.
TEST_F(HostUploadFile, TheFileReadIsTheFileChecked) {
    fs::create_directories(m_outside / "sub");
    // "secret!", "checked" and "archive" are all 7 bytes long, so a swapped file cannot be told
    // from the checked one by its size.
    testing::write_file(m_outside / "secret.tar.gz", "secret!");
    testing::write_file(m_outside / "sub" / "e.tar.gz", "secret!");
    testing::write_file(m_home / "sub" / "e.tar.gz", "checked");
    struct Case {
        const char* name;
        fs::path file;
        // Runs between the check and the read, the moment in which a file could be exchanged.
        std::function<void()> swap;
        bool read;
    };
    const Case cases[] = {
        {"unchanged", m_home / "a.tar.gz", [] {}, true},
        {"the file itself swapped for a link", m_home / "a.tar.gz",
         [&] {
             fs::remove(m_home / "a.tar.gz");
             fs::create_symlink(m_outside / "secret.tar.gz", m_home / "a.tar.gz");
         },
         false},
        {"the file grown", m_home / "a.tar.gz",
         [&] { testing::write_file(m_home / "a.tar.gz", "archive and more"); }, false},
        // Last, as it leaves the sub-folder a link.
        {"a folder on the way swapped for a link", m_home / "sub" / "e.tar.gz",
         [&] {
             fs::rename(m_home / "sub", m_home / "old-sub");
             fs::create_directory_symlink(m_outside / "sub", m_home / "sub");
         },
         false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Removing a link leaves its target alone. Without this step, writing "archive" after the
        // link case would go through the link into the outside file.
        fs::remove(m_home / "a.tar.gz");
        testing::write_file(m_home / "a.tar.gz", "archive");
        const auto checked = check_upload_file(m_grants, m_url, each.file.string(), m_home.string());
        ASSERT_TRUE(checked) << checked.error();
        each.swap();
        const auto form = read_upload_form(*checked, {}, {"archive", each.file.string(), "a.tar.gz", "x/y"});
        if (each.read) {
            ASSERT_TRUE(form) << form.error();
            // The blank line ends the part's headers and "--zuvo-" begins the next boundary.
            // Finding the content directly between them shows that it was sent whole, with nothing
            // added before or after.
            EXPECT_NE(form->body.find("\r\n\r\narchive\r\n--zuvo-"), std::string::npos);
        } else {
            ASSERT_FALSE(form);
            EXPECT_EQ(form.error(), upload_file_unreadable_text);
        }
    }
}

// Runs whole uploads on a real runtime against the relay. A test assembles parts() with a clock it
// owns, hands them to start(), and may then act while the upload is under way, since start()
// returns a future.
class HostUploadAgainstTheRelay : public ::testing::Test {
protected:
    // Done here and not in a constructor because fatal assertions need a function returning void;
    // if the relay fails to start, the test body is skipped.
    void SetUp() override {
        auto started = testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        m_relay = std::move(*started);
        fs::create_directories(m_home);
        testing::write_file(m_home / "a.tar.gz", "checked");
        testing::write_file(m_folder / "secret.tar.gz", "secret!");
    }

    // Keeps a pointer to clock, so the clock must outlive the upload; tests declare it before the
    // future and wait for the result. after_check is the hook by which a test changes the file in
    // the middle of an upload.
    HostUploadParts parts(platform::Clock& clock, std::function<void()> after_check = {}) {
        const HostGrants grants =
            grants_of({m_relay->origin().substr(0, m_relay->origin().size() - 1)}, true);
        // The coroutine reads grants from the lambda object, not from a copy in its own frame. The
        // lookup therefore has to stay alive until the task has finished, which is why it is moved
        // into the parts.
        HostGrantsLookup lookup = [grants]() -> platform::Task<std::expected<HostGrants, std::string>> {
            co_return grants;
        };
        return HostUploadParts{HostExchange{std::move(lookup), m_relay->certificate_authority_pem(), &clock},
                               m_runtime.blocking_pool().get_executor(),
                               [home = m_home.string()](const std::string& name) {
                                   return name == "HOME" ? std::optional(home) : std::nullopt;
                               },
                               &m_buffers, std::move(after_check)};
    }

    records::HostUpload upload() const {
        return {
            m_relay->url("/upload"), {}, {}, {"archive", (m_home / "a.tar.gz").string(), "a.tar.gz", "x/y"}};
    }

    // The parts move into the coroutine, which runs on the runtime's threads while the test thread
    // goes on. get() on the future blocks until the upload ends and rethrows an exception that
    // escaped it.
    std::future<std::expected<records::HostResponse, std::string>> start(HostUploadParts parts) {
        return boost::asio::co_spawn(m_runtime.io_context(),
                                     plugin_host_upload_run(std::move(parts), upload()),
                                     boost::asio::use_future);
    }

    testing::TemporaryFolder m_folder;
    fs::path m_home = fs::canonical(m_folder.path()) / "home";
    std::unique_ptr<testing::TestRelay> m_relay;
    // A single permit, so one holder is enough to make the next upload wait.
    platform::CountingSemaphore m_buffers{1};
    // Declared last and so destroyed first, while the relay and the semaphore that its work refers
    // to still exist.
    platform::Runtime m_runtime{{.asynchronous = 2, .blocking = 2}};
};

TEST_F(HostUploadAgainstTheRelay, TheServerGetsTheCheckedBytesOrNothing) {
    platform::SteadyClock clock;
    // The swap happens inside the upload, after the check has passed. The link leads to a file of
    // the same length outside the home folder.
    auto swapped = start(parts(clock, [&] {
        fs::remove(m_home / "a.tar.gz");
        fs::create_symlink(m_folder / "secret.tar.gz", m_home / "a.tar.gz");
    }));
    const std::expected<records::HostResponse, std::string> unreadable =
        std::unexpected(std::string(upload_file_unreadable_text));
    // get() also orders the steps: the upload is over before the file is put back below.
    EXPECT_EQ(swapped.get(), unreadable);
    EXPECT_TRUE(m_relay->requests().empty());

    // The link has to go first, or the write would land in the secret file and leave the link in
    // place.
    fs::remove(m_home / "a.tar.gz");
    testing::write_file(m_home / "a.tar.gz", "checked");
    const auto sent = start(parts(clock)).get();
    ASSERT_TRUE(sent) << sent.error();
    const auto requests = m_relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("\r\n\r\nchecked\r\n--zuvo-"), std::string::npos);
    EXPECT_EQ(requests[0].body.find("secret"), std::string::npos);
}

// Covers two places where an upload can be stuck, waiting for a buffer and waiting for the server.
// The clock is moved by hand, so neither case takes the real time limit.
TEST_F(HostUploadAgainstTheRelay, AnUploadTimesOutOnItsClockAlsoWhileItWaitsForABuffer) {
    const std::expected<records::HostResponse, std::string> timed_out =
        std::unexpected(std::string(host_upload_timed_out_text));
    {
        testing::ManualClock clock;
        // Takes the one permit, so the upload below cannot get a buffer. The enclosing block ends
        // this hold before the second upload, which needs the permit to send its request.
        auto held = m_buffers.try_take();
        ASSERT_TRUE(held);
        auto waiting = start(parts(clock));
        // The clock starts at zero, so a wait due at exactly the limit is the upload's deadline.
        // Advancing before it is set would start the upload at the limit and put its deadline at
        // twice the limit, which this test never reaches.
        while (clock.next_wait() != testing::ManualClock::time_point(host_upload_time_limit)) {
            std::this_thread::yield();
        }
        clock.advance(host_upload_time_limit);
        EXPECT_EQ(waiting.get(), timed_out);
        EXPECT_TRUE(m_relay->requests().empty());
    }
    testing::ManualClock clock;
    m_relay->enqueue(testing::ScriptedReply::never_answer());
    auto unanswered = start(parts(clock));
    // The request must have arrived before the clock moves, so that the time-out falls in the wait
    // for the answer and not earlier. The 30 seconds are real time and bound the wait if nothing
    // arrives.
    ASSERT_EQ(m_relay->wait_for_requests(1, 30s).size(), 1u);
    clock.advance(host_upload_time_limit);
    EXPECT_EQ(unanswered.get(), timed_out);
}

}  // namespace
}  // namespace zuvo::app::plugin_host
