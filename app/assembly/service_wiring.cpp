#include "app/assembly/service_wiring.hpp"

#include "app/relay/media/upload_expiry.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::assembly {

namespace {

void clear_uploads(const dispatch::ManagedStates& states) {
    const auto spools = states.find<relay::media::Spools>();
    const auto uploads = states.find<relay::media::Uploads>();
    if (spools != nullptr && uploads != nullptr) {
        spools->clear_uploads(*uploads);
    }
}

}  // namespace

startup::ServiceStops wire_service_stops(const std::shared_ptr<dispatch::ManagedStates>& states) {
    startup::ServiceStops stops;
    stops.clear_uploads = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            clear_uploads(*alive);
        }
    };
    return stops;
}

startup::SetupServices wire_setup_services(const std::shared_ptr<dispatch::ManagedStates>& states,
                                           platform::Runtime& runtime,
                                           const platform::CancelSignal& services_end) {
    startup::SetupServices services;
    const auto clock = std::make_shared<platform::SteadyClock>();
    services.start_upload_spools = [states,
                                    clock](const std::expected<std::filesystem::path, std::string>& root) {
        states->manage(relay::media::start_upload_spools(root, clock));
    };
    services.start_upload_service = [states, clock, &runtime, services_end] {
        runtime.spawn(relay::media::run_upload_expiry(states, clock, services_end));
    };
    return services;
}

}  // namespace zuvo::app::assembly
