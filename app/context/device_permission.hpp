#pragma once

#include <optional>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace zuvo::app::context {

enum class DevicePermission { Microphone, Camera, Other };
enum class PermissionDecision { Allow, Deny, NoDecision };

// Whether a web view's page may use the microphone or the camera. `page` is the origin of its
// current page, or nothing when the page's address cannot be read or parsed. Every other kind
// of permission is left to the web view's own default.
PermissionDecision decide_device_permission(DevicePermission kind, std::string_view webview_label,
                                            std::optional<platform::shell::PageOrigin> page);

}  // namespace zuvo::app::context
