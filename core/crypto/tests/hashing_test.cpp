#include "core/crypto/hashing.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/text/hex.hpp"

namespace zuvo::crypto {
namespace {

// RFC 5869 case 3: no salt and no info, which OpenSSL takes only as the default salt.
TEST(HashingTest, HkdfWithoutSaltUsesTheDefaultSalt) {
    const std::vector<std::uint8_t> input(22, 0x0b);
    const Digest key = hkdf_extract({}, input);
    EXPECT_EQ(text::hex_encode(key), "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
    std::vector<std::uint8_t> output(42);
    hkdf_expand(key, {}, output);
    EXPECT_EQ(text::hex_encode(output),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

}  // namespace
}  // namespace zuvo::crypto
