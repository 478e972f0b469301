/*
 * Runs a table of names through the repository name check and prints the name whose verdict
 * differs.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/relay/projects/repository_name.hpp"

namespace zuvo::app::relay::projects {
namespace {

TEST(RepositoryName, JudgesTheNameWithoutItsGitSuffix) {
    // The 64-byte limit counts what is left without ".git": 64 letters plus the suffix pass at 68
    // bytes, while 65 letters fail with or without it.
    const std::pair<std::string, bool> cases[] = {
        {"my.repo-name_2.git", true},
        {"repo", true},
        {std::string(64, 'r') + ".git", true},
        {"Repo.GIT", true},
        {".git", false},
        {".hidden", false},
        {"a..b", false},
        {std::string(65, 'r'), false},
        {std::string(65, 'r') + ".git", false},
        {"repo/name", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(check_repository_name(name), expected) << name;
    }
}
}  // namespace
}  // namespace zuvo::app::relay::projects
