/*
 * Answers a web view's request for a device from the kind of device, the origin of its page and
 * the label of the web view, in that order.
 */
#include "app/context/device_permission.hpp"

namespace zuvo::app::context {

PermissionDecision decide_device_permission(DevicePermission kind, std::string_view webview_label,
                                            std::optional<platform::shell::PageOrigin> page) {
    // Tested before the page, so an unreadable address still gives no decision here instead of a
    // denial.
    if (kind == DevicePermission::Other) {
        return PermissionDecision::NoDecision;
    }
    if (!page || *page != platform::shell::PageOrigin::Local) {
        return PermissionDecision::Deny;
    }
    const bool huddle = webview_label == platform::shell::huddle_window_label;
    const bool main = webview_label == platform::shell::main_window_label;
    const bool allowed = kind == DevicePermission::Microphone ? huddle || main : huddle;
    return allowed ? PermissionDecision::Allow : PermissionDecision::Deny;
}

}  // namespace zuvo::app::context
