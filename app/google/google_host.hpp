#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zuvo::app::google {

inline constexpr std::string_view invalid_account_key_text = "Invalid account key";
inline constexpr std::string_view google_account_key_prefix = "zuvo.google.";

// The managed state of the Google integration. Until agents can sign in to Google on this
// device it keeps only its copy of the agent state store folder (or why there is none), where
// each agent's Google account record lives.
class GoogleHost {
public:
    explicit GoogleHost(std::expected<std::filesystem::path, std::string> state_root)
        : m_state_root(std::move(state_root)) {}

    [[nodiscard]] const std::expected<std::filesystem::path, std::string>& state_root() const {
        return m_state_root;
    }

private:
    std::expected<std::filesystem::path, std::string> m_state_root;
};

// Forgets the agent's Google account: the key must be 64 lowercase hexadecimal characters, then
// its record "zuvo.google.<pubkey>" leaves the agent state store. No Google token can be stored
// yet, so there is none to revoke.
boost::asio::awaitable<std::expected<void, std::string>> google_forget_account(
    std::shared_ptr<const GoogleHost> google, std::string pubkey);

}  // namespace zuvo::app::google
