/*
 * Runs the device permission decision over a table of callers and compares each answer with the
 * expected one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "app/context/device_permission.hpp"

namespace zuvo::app::context {
namespace {

// The window labels are written out as text, so a change to the shell's label constants makes the
// allowed cases fail.
TEST(DevicePermission, MicrophoneForBothWindowsCameraForTheHuddleOnly) {
    using platform::shell::PageOrigin;
    struct Case {
        DevicePermission kind;
        std::string_view label;
        std::optional<PageOrigin> page;
        PermissionDecision decision;
    };
    // The denials differ from an allowed case in one respect each: the device, the label, the
    // origin or an unknown page. The last two rows show that other kinds get no decision, whether
    // or not the page is known.
    const Case cases[] = {
        {DevicePermission::Camera, "huddle", PageOrigin::Local, PermissionDecision::Allow},
        {DevicePermission::Camera, "main", PageOrigin::Local, PermissionDecision::Deny},
        {DevicePermission::Microphone, "main", PageOrigin::Local, PermissionDecision::Allow},
        {DevicePermission::Microphone, "huddle", PageOrigin::Local, PermissionDecision::Allow},
        {DevicePermission::Microphone, "browser-1", PageOrigin::Local, PermissionDecision::Deny},
        {DevicePermission::Microphone, "main", PageOrigin::Remote, PermissionDecision::Deny},
        {DevicePermission::Camera, "huddle", std::nullopt, PermissionDecision::Deny},
        {DevicePermission::Other, "main", PageOrigin::Local, PermissionDecision::NoDecision},
        {DevicePermission::Other, "main", std::nullopt, PermissionDecision::NoDecision},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(decide_device_permission(entry.kind, entry.label, entry.page), entry.decision)
            << entry.label;
    }
}

}  // namespace
}  // namespace zuvo::app::context
