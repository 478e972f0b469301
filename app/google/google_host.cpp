#include "app/google/google_host.hpp"

#include "app/app_agents/agent_state_store.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::google {
boost::asio::awaitable<std::expected<void, std::string>> google_forget_account(
    std::shared_ptr<const GoogleHost> google, std::string pubkey) {
    if (!text::is_lower_hex(pubkey, 64)) {
        co_return std::unexpected(std::string(invalid_account_key_text));
    }
    const auto removed =
        app_agents::agent_state_write(google->state_root(), std::string(google_account_key_prefix) + pubkey,
                                      std::nullopt, app_agents::WriteCondition::Always);
    if (!removed) {
        co_return std::unexpected(removed.error());
    }
    co_return std::expected<void, std::string>();
}

}  // namespace zuvo::app::google
