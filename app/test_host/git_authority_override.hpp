#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "app/assembly/managed_state_table.hpp"
#include "app/relay/project_git/project_reads.hpp"

namespace zuvo::app::test_host {

// Project reads whose git trusts the certificate authority in `authority_file` beside the
// system's, so that it reaches a loopback git server. For the test programs only.
inline void add_git_authority(assembly::StateOverrides& overrides, std::filesystem::path authority_file) {
    overrides.emplace("ProjectReads", [file = std::move(authority_file)](dispatch::ManagedStates& states) {
        relay::project_git::ProjectReadOptions options;
        options.test_authority = relay::project_git::GitTestAuthority{file};
        states.manage(std::make_shared<relay::project_git::ProjectReads>(std::move(options)));
    });
}

}  // namespace zuvo::app::test_host
