/*
 * Walks the upload services through their life: start-up states, set-up wiring, one open intake,
 * the stop step, and the end of the runtime. The states container is the link, since the wiring
 * registers the spools and the stream server in it and the test finds them there. The order
 * counts: the spools exist only after the set-up calls.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/assembly/managed_state_table.hpp"
#include "app/assembly/service_wiring.hpp"
#include "app/relay/media/media_stream_server.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::assembly {
namespace {

using namespace std::chrono_literals;

TEST(UploadWiring, SetupRegistersSpoolsAndTheStopStepsClearTheIntakesAndEndTheService) {
    testing::TemporaryFolder folder;
    auto states = std::make_shared<dispatch::ManagedStates>();
    register_managed_states(*states, StatePhase::StartUp);
    const auto uploads = states->find<relay::media::Uploads>();
    ASSERT_NE(uploads, nullptr);

    // The grace of 60s is twice the 30s allowed at the end, so a service that ignores the cancel
    // signal fails the time check.
    auto runtime = std::make_unique<platform::Runtime>(platform::RuntimeThreads{.stop_grace = 60s});
    platform::CancelSignal services_end;
    const auto services =
        wire_setup_services(states, *runtime, services_end,
                            std::make_shared<relay::media::MediaStores>(
                                std::make_shared<platform::SteadyClock>(), runtime->blocking_pool()));
    services.start_upload_spools(folder / "cache" / "upload-spools");
    services.start_upload_service();
    ASSERT_TRUE(services.start_media_stream_server().has_value());
    ASSERT_NE(states->find<relay::media::MediaStreamServer>(), nullptr);
    const auto spools = states->find<relay::media::Spools>();
    ASSERT_NE(spools, nullptr);
    ASSERT_TRUE(spools->instance_folder().has_value());

    // The intake is left open, so the stop step has something to cancel and a folder to remove.
    ASSERT_TRUE(spools->begin_upload_intake(*uploads, "open", 4).has_value());
    const auto stops = wire_service_stops(states);
    stops.clear_uploads();
    const std::vector<std::byte> piece(4);
    EXPECT_EQ(spools->write_upload_chunk("open", 0, piece).error(), "Upload cancelled");
    std::size_t intakes = 0;
    // Only folders are counted, so a plain file left in the instance folder does not fail the
    // check.
    for (const auto& entry : std::filesystem::directory_iterator(*spools->instance_folder())) {
        intakes += entry.is_directory() ? 1 : 0;
    }
    EXPECT_EQ(intakes, 0u);

    // The services end with the run, so stopping the runtime does not wait out its grace.
    services_end.cancel();
    const auto stopping = std::chrono::steady_clock::now();
    runtime.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 30s);
}

}  // namespace
}  // namespace zuvo::app::assembly
