#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "core/secret.hpp"

namespace zuvo::testing::demo {

struct DemoPerson {
    std::string name;
    SecretBytes secret;
    std::string key;
};

// The person whose secret key (hex) an earlier run kept, or a new one when `kept` is not a text.
std::expected<DemoPerson, std::string> demo_person(std::string name, const nlohmann::json& kept);
std::string secret_hex(const SecretBytes& secret);

std::string random_hex(std::size_t bytes);
// A lowercase version-4 UUID.
std::string random_group_id();

inline std::uint64_t minutes_ago(int minutes) {
    const auto then = std::chrono::system_clock::now() - std::chrono::minutes(minutes);
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count());
}

}  // namespace zuvo::testing::demo
