/*
 * Runs the setup step with recording services and checks what it starts, in which order and with
 * which folders. Each service logs a name, and those given a folder or a set of files keep it for
 * comparison; the agent storage root is read back from ManagedStates. Failures are part of the
 * checks: a failed service is reported on stderr and the next one still starts, and an unknown
 * folder reaches the services as an error text in place of a path.
 */
#include "app/startup/setup_step.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/startup/legacy_storage.hpp"

namespace zuvo::app::startup {
namespace {

using ::testing::ElementsAre;
using Folder = std::expected<std::filesystem::path, std::string>;

// Application data sits directly under roaming, which is the folder the agent files are expected
// to name as their legacy library.
const SetupFolders release_folders{
    .running_identifier = std::string(application_identifier),
    .application_data = "/home/ada/.config/com.zuvo.app.desktop",
    .application_cache = "/home/ada/.cache/com.zuvo.app.desktop",
    .roaming = "/home/ada/.config",
};

struct Recorder {
    std::vector<std::string> calls;
    // An empty optional means the service was not called, which differs from a call that passed an
    // error. Comparing an empty one with a Folder gives false, so a missed call fails the test.
    std::optional<Folder> spools;
    std::optional<Folder> google;
    std::optional<AgentHostFiles> agents;

    // The closures keep a pointer to this Recorder, so it must outlive the returned services;
    // media is copied into its closure.
    SetupServices services(std::expected<void, std::string> media = {}) {
        return SetupServices{
            .restore_main_window_geometry =
                [this] {
                    // Geometry fails in each test that uses a Recorder, so the services logged
                    // after it also show that setup goes on.
                    calls.push_back("geometry");
                    return std::expected<void, std::string>(std::unexpected("no full screen"));
                },
            .read_launch_deep_link = [this] { calls.push_back("deep link"); },
            .start_upload_spools =
                [this](const Folder& folder) {
                    calls.push_back("spools");
                    spools = folder;
                },
            .start_upload_service = [this] { calls.push_back("upload service"); },
            .start_media_stream_server =
                [this, media] {
                    calls.push_back("media");
                    return media;
                },
            .new_google_host =
                [this](const Folder& root) {
                    calls.push_back("google");
                    google = root;
                },
            .upgrade_saved_agent_identities =
                [this](const AgentHostFiles& files) {
                    calls.push_back("agents");
                    agents = files;
                },
        };
    }
};

TEST(SetupStep, StartsServicesInOrderAndRegistersAgentStorage) {
    Recorder recorder;
    dispatch::ManagedStates states;
    ::testing::internal::CaptureStderr();
    setup_application(states, release_folders,
                      recorder.services(std::unexpected("Address already in use (os error 98)")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Could not restore Zuvo window: no full screen\n"
              "Could not start the media listener: Address already in use (os error 98)\n");
    EXPECT_THAT(recorder.calls, ElementsAre("geometry", "deep link", "spools", "upload service", "media",
                                            "google", "agents"));
    EXPECT_EQ(recorder.spools, Folder("/home/ada/.cache/com.zuvo.app.desktop/upload-spools"));

    const auto storage = states.find<AgentStorage>();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->root, Folder("/home/ada/.config/com.zuvo.app.desktop/agents/state"));
    EXPECT_EQ(recorder.google, storage->root);
    ASSERT_TRUE(recorder.agents);
    EXPECT_EQ(recorder.agents->identities_file,
              Folder("/home/ada/.config/com.zuvo.app.desktop/agents/identities.json"));
    EXPECT_EQ(recorder.agents->agents_file,
              Folder("/home/ada/.config/com.zuvo.app.desktop/agent-controller/agents.json"));
    EXPECT_EQ(recorder.agents->legacy_library, Folder("/home/ada/.config"));
    EXPECT_FALSE(recorder.agents->no_legacy);
}

// The first case knows no application data. The second knows it but not roaming, and that missing
// legacy library spoils the storage root and the identities file too. Neither has a cache folder,
// so the spools get their own text in both.
TEST(SetupStep, UnknownFoldersLeaveTheirTextsInTheStates) {
    const struct {
        SetupFolders folders;
        std::string_view text;
    } cases[] = {
        {{.running_identifier = std::string(application_identifier)}, local_agent_storage_unresolved_text},
        {{.running_identifier = no_legacy_identifier(), .application_data = "/data/x"},
         legacy_library_unresolved_text},
    };
    for (const auto& item : cases) {
        Recorder recorder;
        dispatch::ManagedStates states;
        ::testing::internal::CaptureStderr();
        setup_application(states, item.folders, recorder.services());
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(recorder.spools, Folder(std::unexpected(std::string(spool_storage_unavailable_text))));
        EXPECT_EQ(states.find<AgentStorage>()->root, Folder(std::unexpected(std::string(item.text))));
        EXPECT_EQ(recorder.google, Folder(std::unexpected(std::string(item.text))));
        ASSERT_TRUE(recorder.agents);
        EXPECT_EQ(recorder.agents->identities_file, Folder(std::unexpected(std::string(item.text))));
        EXPECT_EQ(recorder.agents->no_legacy, item.folders.running_identifier == no_legacy_identifier());
    }
}

TEST(SetupStep, ServicesThatAreNotBuiltAreSkipped) {
    dispatch::ManagedStates states;
    ::testing::internal::CaptureStderr();
    // With no services there is nothing to report, not even a geometry failure, yet the agent
    // storage is still registered.
    setup_application(states, release_folders, {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(states.find<AgentStorage>(), nullptr);
}

}  // namespace
}  // namespace zuvo::app::startup
