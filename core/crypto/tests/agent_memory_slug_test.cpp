/*
 * Pins down which memory slugs are accepted and how a slug becomes a d tag. The slug test sits on
 * both sides of the two length limits, 64 characters for a segment and 255 for the whole. The tag
 * test rebuilds the keyed message by hand and compares digests.
 */
#include "core/crypto/agent_memory_slug.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"

namespace zuvo::crypto {
namespace {

TEST(MemorySlug, OnlyCoreAndLowercaseSegmentsUnderMem) {
    const std::string segment64(64, 'a');
    // The parts add up to the limit: 4 + 64 + 1 + 64 + 1 + 64 + 1 + 56 = 255.
    const std::string slug255 = "mem/" + std::string(64, 'a') + "/" + std::string(64, 'b') + "/" +
                                std::string(64, 'c') + "/" + std::string(56, 'd');
    ASSERT_EQ(slug255.size(), 255u);
    for (const std::string& accepted :
         {std::string("core"), std::string("mem/a"), std::string("mem/9"), std::string("mem/0_x-y/z"),
          std::string("mem/notes/2024-06_x"), "mem/" + segment64, slug255}) {
        EXPECT_TRUE(is_memory_slug(accepted)) << accepted;
    }
    // The last two entries separate the limits: the first has a 65-character segment in a short
    // slug, the second has 256 characters although its last segment is only 57 long.
    for (const std::string& refused :
         {std::string("mem/"), std::string("mem//a"), std::string("mem/a/"), std::string("Core"),
          std::string("core/x"), std::string("mem/aB"), std::string("mem/a b"), std::string("mem/_a"),
          std::string("mem/-a"), std::string(""), std::string("memo/a"), "mem/" + segment64 + "a",
          slug255 + "d"}) {
        EXPECT_FALSE(is_memory_slug(refused)) << refused;
    }
}

TEST(MemorySlug, DTagIsTheKeyedDigestOfTheDomainAZeroByteAndTheSlug) {
    std::array<std::uint8_t, 32> key{};
    key.fill(0x42);
    // The length is given because a plain literal would end at the zero byte: 21 characters of
    // domain, the zero and 9 of slug make 31.
    const std::string message("agent-memory/v1/d-tag\0mem/notes", 31);
    const std::string expected = text::hex_encode(
        hmac_sha256(key, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size())));
    EXPECT_EQ(agent_memory_d_tag(key, "mem/notes"), expected);
    EXPECT_NE(agent_memory_d_tag(key, "mem/note"), expected);
}

}  // namespace
}  // namespace zuvo::crypto
