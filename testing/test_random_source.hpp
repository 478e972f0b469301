#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "core/crypto/random_source.hpp"

namespace zuvo::testing {

// Repeats the given bytes, or fails every request when `working` is false.
class FixedRandomSource final : public crypto::RandomSource {
public:
    explicit FixedRandomSource(std::vector<std::uint8_t> bytes, bool working = true)
        : m_bytes(std::move(bytes)), m_working(working) {}

    bool fill(std::span<std::uint8_t> bytes) override {
        if (!m_working) {
            return false;
        }
        for (std::uint8_t& byte : bytes) {
            byte = m_bytes[m_position++ % m_bytes.size()];
        }
        return true;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    bool m_working;
    std::size_t m_position = 0;
};

// Reproducible pseudo-random bytes for tests that need many different keys.
class SeededRandomSource final : public crypto::RandomSource {
public:
    explicit SeededRandomSource(std::uint64_t seed) : m_engine(seed) {}

    bool fill(std::span<std::uint8_t> bytes) override {
        std::generate(bytes.begin(), bytes.end(), [this] { return static_cast<std::uint8_t>(m_engine()); });
        return true;
    }

private:
    std::mt19937_64 m_engine;
};

}  // namespace zuvo::testing
