#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::google {

// Google hands out access tokens for an hour; they are used until a minute before then.
inline constexpr std::uint64_t access_token_margin_seconds = 60;

// Each agent's current access token and the instant, on the monotonic clock, from which it is no
// longer sent. Kept in memory only. A replaced or removed token is wiped with its buffer. The
// mutex is held only for one look-up, insertion or removal.
class AccessTokenCache {
public:
    explicit AccessTokenCache(std::shared_ptr<const platform::Clock> clock);

    // Usable for `expires_in` less the margin from now (not at all when that is nothing); an
    // expiry past what the clock can hold stops at its end.
    void cache(std::string_view pubkey, SecretBytes token, std::uint64_t expires_in);
    // A copy of the agent's token while the clock reads strictly before its expiry; an expired
    // entry stays until the next token replaces it.
    [[nodiscard]] std::optional<SecretBytes> look_up(std::string_view pubkey) const;
    void remove(std::string_view pubkey);

private:
    struct Entry {
        SecretBytes token;
        platform::Clock::time_point expiry;
    };

    std::shared_ptr<const platform::Clock> m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, Entry, std::less<>> m_entries;
};

}  // namespace zuvo::app::google
