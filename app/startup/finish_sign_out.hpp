#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/startup/agent_key_removal.hpp"
#include "app/startup/sign_out_choices.hpp"
#include "app/startup/storage_locations.hpp"

namespace zuvo::app::startup {

// What finishing a sign-out deletes besides files: the person's identity credentials (the error
// is the credential store's message) and the hosted agents' credentials.
struct SignOutServices {
    std::function<std::expected<void, std::string>()> erase_identity_credentials;
    std::shared_ptr<AgentKeyRemover> agent_keys;
};

// The operating system's credential store and this build's agent key remover.
SignOutServices os_sign_out_services();

// Does the work that a staged sign-out asked for while this process holds the locks that keep
// every other process out: removes the agents' credentials if asked, moves each folder to be
// erased into its trash sibling, erases the identity credentials, deletes the trash and what is
// not kept, counts the sign-out as finished and removes the marker. A failure before the
// credentials are gone puts the moved folders back; a crash anywhere is completed by the next
// start. Gives the text that ends start-up when it cannot.
std::expected<void, std::string> finish_sign_out(const Choices& choices, const StorageLocations& locations,
                                                 const std::filesystem::path& marker_path,
                                                 const std::filesystem::path& finished_sign_outs_path,
                                                 const SignOutServices& services = os_sign_out_services());

}  // namespace zuvo::app::startup
