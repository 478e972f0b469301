#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/crypto.h>

namespace zuvo {

// Bytes of a key, token or password. The memory is wiped when the buffer is destroyed, moved
// from or cleared, and the type prints nowhere: there is no stream operator and no implicit
// conversion to a string.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes.begin(), bytes.end()) {}
    explicit SecretBytes(std::string_view text) : m_bytes(text.begin(), text.end()) {}

    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            wipe();
            m_bytes = other.m_bytes;
        }
        return *this;
    }
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            m_bytes = std::move(other.m_bytes);
            other.m_bytes.clear();
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    [[nodiscard]] std::uint8_t* data() { return m_bytes.data(); }
    [[nodiscard]] const std::uint8_t* data() const { return m_bytes.data(); }
    [[nodiscard]] std::size_t size() const { return m_bytes.size(); }
    [[nodiscard]] bool empty() const { return m_bytes.empty(); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return m_bytes; }
    [[nodiscard]] std::span<std::uint8_t> mutable_bytes() { return m_bytes; }
    // A view for handing the secret to a library call; never keep or print it.
    [[nodiscard]] std::string_view view() const {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
    }

    void clear() {
        wipe();
        m_bytes.clear();
    }

    friend bool operator==(const SecretBytes& left, const SecretBytes& right) {
        return left.size() == right.size() &&
               (left.empty() || CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0);
    }

private:
    void wipe() {
        if (!m_bytes.empty()) {
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        }
    }

    std::vector<std::uint8_t> m_bytes;
};

// Wipes a string that briefly held secret text (a pasted nsec, a decoded token), up to its
// capacity, since a string that shrank keeps old bytes beyond its size.
inline void wipe_string(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace zuvo
