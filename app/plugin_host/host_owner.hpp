#pragma once

#include <string>

namespace zuvo::app::plugin_host {

// Whom a started process or an open endpoint answers to: the verified caller that started it, and
// whether that caller was a plugin's frame or the application's own page. Later calls without a
// revision (writes, kills, replies, closes) must speak as the same owner.
struct HostOwner {
    std::string plugin_id;
    bool plugin_frame = false;

    bool operator==(const HostOwner&) const = default;
};

}  // namespace zuvo::app::plugin_host
