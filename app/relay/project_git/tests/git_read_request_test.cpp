/*
 * Checks the rules that a read's owner, dtag, commit and path must meet, and the separate rule for
 * a read's id. The tests build a records::GitRead through one helper and pass it to
 * validate_git_read, then look at the normalised fields or at the fixed error text. Limits are
 * tried from both sides, so a changed bound shows up as a refused or accepted neighbour. No
 * server, session or repository is set up here.
 */
#include "app/relay/project_git/git_read_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvo::app::relay::project_git {
namespace {

// 64 hex digits of mixed case: lowering has to change the first 63 and leave the final f alone.
const std::string owner_upper = std::string(63, 'A') + "f";
const std::string commit_40(40, 'c');

records::GitRead read_of(std::string owner, std::string dtag,
                         std::optional<std::string> commit = std::nullopt,
                         std::optional<std::string> path = std::nullopt) {
    return {std::move(owner), std::move(dtag), std::move(commit), std::move(path)};
}

// Hex ids are lowered, while the dtag and path keep their case and the space. The base URL ends in
// a slash, and the joined URL must not double it.
TEST(ValidateGitRead, KeepsTheDtagAndPathAndLowersOwnerAndCommit) {
    const auto valid =
        validate_git_read(read_of(owner_upper, "Zuvo.App_1", std::string(64, 'D'), "docs/a b.md"));
    ASSERT_TRUE(valid) << valid.error();
    EXPECT_EQ(valid->owner, std::string(63, 'a') + "f");
    EXPECT_EQ(valid->dtag, "Zuvo.App_1");
    EXPECT_EQ(valid->commit, std::string(64, 'd'));
    EXPECT_EQ(valid->path, "docs/a b.md");
    EXPECT_EQ(project_repository_url("https://relay.example/", *valid),
              "https://relay.example/git/" + std::string(63, 'a') + "f/Zuvo.App_1.git");
}

TEST(ValidateGitRead, RefusesEveryBrokenRule) {
    const std::string owner(64, 'e');
    // Rows go by field: owner, dtag, commit, path. 61 letters plus ".git" make 65 characters, one
    // too many for a dtag.
    const std::vector<records::GitRead> refused = {
        read_of(std::string(63, 'e'), "zuvo"),
        read_of(std::string(63, 'e') + "g", "zuvo"),
        read_of(owner, ""),
        read_of(owner, std::string(65, 'd')),
        read_of(owner, ".hidden"),
        read_of(owner, "a..b"),
        read_of(owner, "a~b"),
        read_of(owner, "a/b"),
        read_of(owner, std::string(61, 'd') + ".git"),
        read_of(owner, "x..git"),
        read_of(owner, ".git"),
        read_of(owner, "zuvo", ""),
        read_of(owner, "zuvo", std::string(39, 'c')),
        read_of(owner, "zuvo", std::string(41, 'c')),
        read_of(owner, "zuvo", std::string(63, 'c')),
        read_of(owner, "zuvo", std::string(39, 'c') + "x"),
        read_of(owner, "zuvo", std::nullopt, ""),
        read_of(owner, "zuvo", std::nullopt, "/a"),
        read_of(owner, "zuvo", std::nullopt, "a/"),
        read_of(owner, "zuvo", std::nullopt, "a//b"),
        read_of(owner, "zuvo", std::nullopt, "a/../b"),
        read_of(owner, "zuvo", std::nullopt, "./a"),
        read_of(owner, "zuvo", std::nullopt, "a\tb"),
        read_of(owner, "zuvo", std::nullopt, "a\x7f"),
        read_of(owner, "zuvo", std::nullopt, std::string(4097, 'p')),
    };
    for (const auto& read : refused) {
        const auto checked = validate_git_read(read);
        // The assertion stops at the first accepted row, because error() may not be read from a
        // result that holds a value.
        ASSERT_FALSE(checked) << read.dtag << " " << read.commit.value_or("-") << " "
                              << read.path.value_or("-");
        EXPECT_EQ(checked.error(), "Invalid Git read");
    }
    // The accepted side of the limits: 64 characters of dtag, 40 digits of commit, 4096 bytes of
    // path. Below, 60 letters plus ".git" make exactly 64.
    EXPECT_TRUE(validate_git_read(read_of(owner, std::string(64, 'd'), commit_40, std::string(4096, 'p'))));
    EXPECT_TRUE(validate_git_read(read_of(owner, "a.b")));
    EXPECT_TRUE(validate_git_read(read_of(owner, std::string(60, 'd') + ".git")));
}

TEST(GitReadId, TakesOneToSixtyFourLettersDigitsAndHyphens) {
    EXPECT_TRUE(is_git_read_id("a"));
    EXPECT_TRUE(is_git_read_id(std::string(64, 'Z')));
    EXPECT_TRUE(is_git_read_id("read-1"));
    // An underscore is fine in a dtag but refused in an id.
    for (const std::string& refused :
         {std::string(), std::string(65, 'a'), std::string("a_b"), std::string("a b")}) {
        EXPECT_FALSE(is_git_read_id(refused)) << refused;
    }
}

}  // namespace
}  // namespace zuvo::app::relay::project_git
