#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shell/updater.hpp"

// An update feed comes from the network: any bytes are refused or read, a release is offered only
// when it is newer than the running version, and a package is never kept unverified (the key
// here verifies nothing, and the fetched package is the feed's own bytes).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    zuvo::platform::shell::UpdaterSettings settings;
    settings.endpoints = {"https://updates.zuvo.invalid/feed.json"};
    settings.current_version = "1.2.3";
    settings.public_key = "RWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    zuvo::platform::shell::Updater updater(settings, [&bytes](const std::string&, std::size_t largest) {
        return std::expected<std::string, std::string>(bytes.substr(0, largest));
    });
    const auto release = updater.check();
    if (!release || !*release) {
        return 0;
    }
    if (zuvo::platform::shell::compare_versions((*release)->version, settings.current_version) !=
        std::strong_ordering::greater) {
        std::abort();
    }
    if (updater.download() || updater.install()) {
        std::abort();
    }
    return 0;
}
