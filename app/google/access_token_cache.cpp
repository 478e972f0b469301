/*
 * Keeps one access token for each agent and settles its expiry when the token is stored, so a
 * look-up only compares two instants. The mutex guards the map; the clock is read before it is
 * taken.
 */
#include "app/google/access_token_cache.hpp"

#include <chrono>
#include <utility>

namespace zuvo::app::google {
namespace {

platform::Clock::time_point saturated_expiry(platform::Clock::time_point now,
                                             std::uint64_t lifetime_seconds) {
    using Duration = platform::Clock::duration;
    // Rounded down to whole seconds, so adding any smaller number of seconds to now cannot
    // overflow.
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::time_point::max() - now);
    // Compared while still unsigned: a huge lifetime returns here and never reaches the cast to a
    // signed count.
    if (lifetime_seconds >= static_cast<std::uint64_t>(room.count())) {
        return platform::Clock::time_point::max();
    }
    return now + std::chrono::duration_cast<Duration>(
                     std::chrono::seconds(static_cast<std::chrono::seconds::rep>(lifetime_seconds)));
}

}  // namespace

AccessTokenCache::AccessTokenCache(std::shared_ptr<const platform::Clock> clock)
    : m_clock(std::move(clock)) {}

void AccessTokenCache::cache(std::string_view pubkey, SecretBytes token, std::uint64_t expires_in) {
    // 3600 becomes 3540. A lifetime of 30 becomes 0 instead of wrapping round, and look_up then
    // never returns that token.
    const std::uint64_t lifetime =
        expires_in >= access_token_margin_seconds ? expires_in - access_token_margin_seconds : 0;
    Entry entry{std::move(token), saturated_expiry(m_clock->now(), lifetime)};
    const std::lock_guard lock(m_mutex);
    // The replaced entry's token wipes itself as it is assigned over.
    m_entries.insert_or_assign(std::string(pubkey), std::move(entry));
}

std::optional<SecretBytes> AccessTokenCache::look_up(std::string_view pubkey) const {
    const auto now = m_clock->now();
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(pubkey);
    if (found == m_entries.end() || !(now < found->second.expiry)) {
        return std::nullopt;
    }
    // The copy is made before the lock is released, so a later cache or remove cannot disturb it.
    return found->second.token;
}

void AccessTokenCache::remove(std::string_view pubkey) {
    const std::lock_guard lock(m_mutex);
    // The erased entry's token wipes itself.
    if (const auto found = m_entries.find(pubkey); found != m_entries.end()) {
        m_entries.erase(found);
    }
}

}  // namespace zuvo::app::google
