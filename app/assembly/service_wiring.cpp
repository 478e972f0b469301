#include "app/assembly/service_wiring.hpp"

namespace zuvo::app::assembly {

startup::ServiceStops wire_service_stops(const std::shared_ptr<dispatch::ManagedStates>&) {
    return {};
}

startup::SetupServices wire_setup_services(const std::shared_ptr<dispatch::ManagedStates>&) {
    return {};
}

}  // namespace zuvo::app::assembly
