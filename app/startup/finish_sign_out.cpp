#include "app/startup/finish_sign_out.hpp"

#include <iostream>

#include "app/startup/start_up_guard.hpp"

namespace zuvo::app::startup {

// The erase and the credential removal are not part of this build yet. Refusing keeps the marker
// and every file in place, so a build that has them finishes the same sign-out later.
std::expected<void, std::string> finish_sign_out(const Choices&, const StorageLocations&,
                                                 const std::filesystem::path&, const std::filesystem::path&) {
    std::cerr << "zuvo: sign out did not finish: this build cannot finish a staged sign-out yet\n";
    return std::unexpected(std::string(sign_out_retry_text));
}

}  // namespace zuvo::app::startup
