#pragma once

#include <optional>
#include <string>

#include "app/assembly/managed_state_table.hpp"

namespace zuvo::app::assembly {

// What only the end-to-end test program (app/test_host/automation) gives the window: Zuvo itself runs
// with none of it, whatever its command line.
struct WindowTestHooks {
    // The window takes part in WebDriver automation.
    bool automation = false;
    // The pages capture from the web engine's generated microphone and camera.
    bool mock_capture_devices = false;
    // The loopback peers' server certificate, which the page's connections accept from 127.0.0.1.
    std::optional<std::string> loopback_server_certificate_pem;
    // Managed states made otherwise (the account service played by a loopback stand-in).
    StateOverrides overrides;
};

}  // namespace zuvo::app::assembly
