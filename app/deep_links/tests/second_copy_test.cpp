// A second Zuvo started with a deep link hands it to the copy that runs and ends at once.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/shell/single_instance.hpp"
#include "testing/child_process.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::deep_links {
namespace {

using zuvo::testing::read_file;

namespace shell = platform::shell;
namespace filesystem = std::filesystem;
using namespace std::chrono_literals;

// The program as built; `ZUVO_BINARY_DIR` is a macro that the build has to define.
const filesystem::path zuvo_program = filesystem::path(ZUVO_BINARY_DIR) / "app" / "zuvo";
// Names both the socket and the settings folder below, so it must match the identifier the program
// itself uses.
constexpr std::string_view application_identifier = "com.zuvo.app.desktop";

// The environment of a child Zuvo with its own runtime and home folders.
std::vector<std::string> own_folders_environment(const testing::TemporaryFolder& folder) {
    // Pointing the runtime and home folders into the temporary one keeps the child away from a
    // Zuvo that the user may have running, and from the user's own settings.
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + (folder / "run").string(),
                                         "HOME=" + (folder / "home").string(),
                                         "XDG_CONFIG_HOME=" + (folder / "home" / ".config").string(),
                                         "XDG_DATA_HOME=" + (folder / "home" / ".local" / "share").string(),
                                         "XDG_CACHE_HOME=" + (folder / "home" / ".cache").string(),
                                         "NO_AT_BRIDGE=1"};
    // Passed on only when set, since `getenv` gives null for the others and null can't be appended
    // to a string.
    for (const char* name : {"DISPLAY", "PATH", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

// A child Zuvo with its own runtime and home folders.
class ZuvoProcess : public testing::ChildProcess {
public:
    ZuvoProcess(const testing::TemporaryFolder& folder, const std::vector<std::string>& arguments)
        : ChildProcess(zuvo_program, arguments, own_folders_environment(folder)) {
        // `ASSERT_` macros can't be used in a constructor, so a failed start is recorded here and
        // the test goes on to its own checks.
        EXPECT_TRUE(started());
    }

    void terminate() { signal(testing::Signal::Terminate); }
};

class SecondCopy : public ::testing::Test {
protected:
    void SetUp() override {
        filesystem::create_directories(m_folder / "run");
        // Access for the owner alone, as the XDG specification asks of a runtime folder.
        filesystem::permissions(m_folder / "run", filesystem::perms::owner_all);
        filesystem::create_directories(m_folder / "home");
        // The path at which the program is expected to put its socket, here
        // `run/com.zuvo.app.desktop.instance`.
        m_socket = m_folder / "run" / (std::string(application_identifier) + ".instance");
    }

    testing::TemporaryFolder m_folder;
    filesystem::path m_socket;
};

// The test itself plays the running copy by claiming the socket, so only the second copy is a real
// process and no display is asked for.
TEST_F(SecondCopy, HandsItsDeepLinkToTheRunningCopyAndEnds) {
    // These three are declared before `running`, whose callback refers to them, so they are
    // destroyed after it.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<shell::InstanceArguments> received;
    auto running = shell::claim_single_instance(m_socket, {}, [&](shell::InstanceArguments arguments) {
        std::lock_guard lock(mutex);
        received = std::move(arguments);
        changed.notify_all();
    });
    // A listener shows that the claim won the socket; without one, the second copy would have
    // nobody to hand its link to.
    ASSERT_TRUE(running.has_value() && running->listener) << (running ? "" : running.error());

    ZuvoProcess second(m_folder, {"zuvo://open/channel/42"});
    EXPECT_EQ(second.wait_for_exit(15s), 0);
    std::unique_lock lock(mutex);
    // The predicate covers a hand-over that came before the wait began; after 10 seconds the check
    // below fails instead of the test hanging.
    changed.wait_for(lock, 10s, [&] { return received.has_value(); });
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->arguments, std::vector<std::string>{"zuvo://open/channel/42"});
}

// Here both copies are real processes, followed from the first start through the hand-over and the
// desktop registration to an orderly end.
TEST_F(SecondCopy, BetweenTwoRealWindows) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display; scripts/test provides one";
    }
    ZuvoProcess first(m_folder, {});
    // The first copy is listening once its socket exists.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 50 ms for up to 20 seconds. The zero wait only asks whether the process has
    // ended, so an early crash fails at once and not at the deadline.
    while (!filesystem::exists(m_socket) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(first.wait_for_exit(0ms).has_value()) << "the first copy ended early";
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(filesystem::exists(m_socket));

    ZuvoProcess second(m_folder, {"zuvo://open/x"});
    EXPECT_EQ(second.wait_for_exit(15s), 0);
    // The 300 ms give the first copy time to fall over if the hand-over had upset it.
    EXPECT_FALSE(first.wait_for_exit(300ms).has_value()) << "the running copy must keep running";

    // The running copy registers itself as the desktop's handler of zuvo: links, writing the entry
    // first and the default-handler list after it.
    const filesystem::path entry = m_folder / "home" / ".local" / "share" / "applications" / "zuvo.desktop";
    const filesystem::path defaults = m_folder / "home" / ".config" / "mimeapps.list";
    const std::string expected_defaults = "[Default Applications]\nx-scheme-handler/zuvo=zuvo.desktop\n";
    const auto registered_by = std::chrono::steady_clock::now() + 10s;
    // Compares the whole text, because a file can exist before its content is complete. The list
    // is written last, so once it matches, the entry is there too. Running out of time is not a
    // failure in itself; the checks after the loop decide.
    while (!(filesystem::exists(entry) && filesystem::exists(defaults) &&
             read_file(defaults) == expected_defaults) &&
           std::chrono::steady_clock::now() < registered_by) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(read_file(entry).find("MimeType=x-scheme-handler/zuvo;"), std::string::npos);
    EXPECT_EQ(read_file(defaults), expected_defaults);

    first.terminate();
    // Exit code 0 shows that the signal led to an orderly end; a process killed by it would not
    // have removed its socket or saved its state.
    EXPECT_EQ(first.wait_for_exit(15s), 0);
    EXPECT_FALSE(filesystem::exists(m_socket)) << "the running copy removes its socket when it ends";
    // Ending saved the main window's state, 1200 x 800 at scale 1 under the test display.
    const std::string state =
        read_file(m_folder / "home" / ".config" / std::string(application_identifier) / ".window-state.json");
    // Matches only the start of the window's record, so fields after the height may vary.
    EXPECT_NE(state.find(R"("main":{"width":1200,"height":800,)"), std::string::npos) << state;
}

}  // namespace
}  // namespace zuvo::app::deep_links
