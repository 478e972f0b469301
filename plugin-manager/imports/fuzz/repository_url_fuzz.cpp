// Any bytes as a repository address: an accepted address is an HTTPS or SSH URL that nothing in
// git's command line could take for an option, and checking it again gives it back unchanged.
#include <cstdint>
#include <string>

#include "plugin-manager/imports/repository_url.hpp"

namespace pm = zuvo::plugin_manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto checked = pm::check_repository_url(input);
    if (!checked) {
        return 0;
    }
    if ((!checked->starts_with("https://") && !checked->starts_with("ssh://")) ||
        checked->starts_with("ssh://-") || checked->find_first_of(" \t\n\r") != std::string::npos) {
        std::abort();
    }
    // Serialising may percent-encode an address past its length limit; below it, checking is stable.
    const auto again = pm::check_repository_url(*checked);
    if (checked->size() <= pm::repository_url_limit && (!again || *again != *checked)) {
        std::abort();
    }
    return 0;
}
