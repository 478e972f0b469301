#pragma once

#include <memory>

#include "platform/clipboard/clipboard_connection.hpp"

namespace zuvo::platform::clipboard {

// The clipboard of the display that the window shell opened; nothing when no display is open,
// as with the headless shell, which opens none. Call on the main thread.
std::unique_ptr<ClipboardConnection> connect_system_clipboard();

}  // namespace zuvo::platform::clipboard
