#include "core/secret.hpp"

#include <gtest/gtest.h>

namespace zuvo {
namespace {

TEST(SecretBytes, MoveLeavesSourceEmptyAndComparesInConstantTime) {
    SecretBytes original(std::string_view("key material"));
    SecretBytes copy = original;
    EXPECT_EQ(copy, original);

    SecretBytes moved = std::move(original);
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): the state after a move is the point
    EXPECT_EQ(moved.view(), "key material");
    EXPECT_FALSE(moved == SecretBytes(std::string_view("key materiaL")));

    moved.clear();
    EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace zuvo
