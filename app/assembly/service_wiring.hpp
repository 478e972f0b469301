#pragma once

#include <memory>

#include "app/dispatch/managed_states.hpp"
#include "app/relay/media/media_stores.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/setup_step.hpp"
#include "platform/cancellation.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::assembly {

// The one place where the services' steps meet the run: each service adds its stop steps and its
// setup steps here when it lands, reaching its state through `states`. A step left empty belongs
// to a service this build does not have. Tasks that the setup steps start run on `runtime` until
// `services_end` fires. The servers of relay media serve from `media_stores`.
startup::ServiceStops wire_service_stops(const std::shared_ptr<dispatch::ManagedStates>& states);
startup::SetupServices wire_setup_services(const std::shared_ptr<dispatch::ManagedStates>& states,
                                           platform::Runtime& runtime,
                                           const platform::CancelSignal& services_end,
                                           std::shared_ptr<relay::media::MediaStores> media_stores);

}  // namespace zuvo::app::assembly
