/*
 * Creates the demo's identities and random ids. A person comes from a kept hex secret or a new key
 * pair, and secret_hex gives the form in which a secret can be kept and read back by demo_person.
 */
#include "testing/demo/demo_people.hpp"

#include <vector>

#include "core/text/hex.hpp"
#include "platform/system_random_source.hpp"
#include "testing/generated_key.hpp"

namespace zuvo::testing::demo {

std::expected<DemoPerson, std::string> demo_person(std::string name, const nlohmann::json& kept) {
    // std::expected has to hold something from the start; both branches below replace this empty
    // error.
    std::expected<GeneratedKey, std::string> key = std::unexpected(std::string());
    if (kept.is_string()) {
        auto bytes = text::hex_decode(kept.get<std::string>());
        if (!bytes) {
            return std::unexpected("the kept key of " + name + " is not hex");
        }
        key = key_of_secret(SecretBytes(std::span<const std::uint8_t>(*bytes)));
    } else {
        key = generate_key();
    }
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    return DemoPerson{std::move(name), std::move(key->secret), std::move(key->public_key)};
}

std::string secret_hex(const SecretBytes& secret) {
    return text::hex_encode(secret.bytes());
}

std::string random_hex(std::size_t bytes) {
    platform::SystemRandomSource random;
    std::vector<std::uint8_t> drawn(bytes);
    if (!random.fill(drawn)) {
        return {};
    }
    return text::hex_encode(drawn);
}

std::string random_group_id() {
    std::string hex = random_hex(16);
    // The 13th digit of a UUID is its version. The 17th holds the variant in its upper two bits,
    // so the random lower two pick from 8, 9, a and b: a drawn e is 14, 14 & 3 is 2, giving a.
    hex[12] = '4';
    hex[16] = "89ab"[text::hex_digit_value(hex[16]) & 3];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

}  // namespace zuvo::testing::demo
