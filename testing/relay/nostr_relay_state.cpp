/*
 * Keeps the relay's events in memory and gives each connection and test access through one mutex.
 * accept checks an event, settles whether it replaces a stored one, and passes it to the
 * listeners; query works on a copy of the stored events. Scripted refusals wait in optional
 * members until a matching request takes them, and a condition variable wakes tests that wait for
 * subscriptions.
 */
#include "testing/relay/nostr_relay_state.hpp"

#include <algorithm>
#include <set>

#include "testing/relay/nostr_event_check.hpp"
#include "testing/relay/nostr_filter.hpp"

namespace zuvo::testing {
namespace {

// The upper bound is left out: 10'000 and 19'999 are replaceable, 20'000 is not.
bool is_replaceable_kind(std::uint64_t kind) {
    return kind == 0 || kind == 3 || (kind >= 10'000 && kind < 20'000);
}

bool is_addressable_kind(std::uint64_t kind) {
    return kind >= 30'000 && kind < 40'000;
}

// The first "d" tag with a value counts. Events without one share the same fallback, so two of
// them by one author and kind compete for one place.
std::string d_tag_of(const nlohmann::json& event) {
    for (const nlohmann::json& tag : event.at("tags")) {
        if (tag.size() >= 2 && tag[0] == "d") {
            return tag[1];
        }
    }
    return "";
}

// Whether `newer` takes the place of `older`: the same author, kind and (for addressable kinds)
// "d" tag.
bool replaces(const nlohmann::json& newer, const nlohmann::json& older) {
    const std::uint64_t kind = newer.at("kind");
    if (older.at("kind") != newer.at("kind") || older.at("pubkey") != newer.at("pubkey")) {
        return false;
    }
    return is_replaceable_kind(kind) || (is_addressable_kind(kind) && d_tag_of(older) == d_tag_of(newer));
}

// Serves both as the sort order and as the rule for which of two competing events stays. At equal
// times the smaller id comes first, so "aa" holds its place against "ab" whichever arrived first.
bool newest_first(const nlohmann::json& left, const nlohmann::json& right) {
    const std::uint64_t left_time = left.at("created_at");
    const std::uint64_t right_time = right.at("created_at");
    if (left_time != right_time) {
        return left_time > right_time;
    }
    return left.at("id").get_ref<const std::string&>() < right.at("id").get_ref<const std::string&>();
}

}  // namespace

// An event that loses to a stored newer one is still reported as accepted, but it is neither
// stored nor passed to listeners.
std::expected<void, std::string> NostrRelayState::accept(const nlohmann::json& event) {
    auto checked = read_checked_nostr_event(event);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    std::vector<NostrEventListener> listeners;
    {
        const std::lock_guard lock(m_mutex);
        // An index of the ids, and a scan only for the kinds that replace: a relay that keeps
        // thousands of events (a benchmark's) answers each new one as fast as the first.
        const std::string& event_id = event.at("id").get_ref<const std::string&>();
        if (m_held_ids.contains(event_id)) {
            return {};
        }
        const std::uint64_t kind = event.at("kind");
        if (is_replaceable_kind(kind) || is_addressable_kind(kind)) {
            // One match is enough, because each replacement removes the old event before adding
            // the new one, so a place holds at most one event.
            const auto older =
                std::find_if(m_events.begin(), m_events.end(),
                             [&](const nlohmann::json& stored) { return replaces(event, stored); });
            if (older != m_events.end()) {
                if (newest_first(*older, event)) {
                    return {};
                }
                // The id is read out of the stored event, so it must leave the index before the
                // event itself is erased.
                m_held_ids.erase(older->at("id").get_ref<const std::string&>());
                m_events.erase(older);
            }
        }
        m_held_ids.insert(event_id);
        m_events.push_back(event);
        // Listeners are copied under the lock and called after it is released. The mutex is not
        // recursive, so a listener that called back into this state would otherwise block.
        for (const auto& [id, listener] : m_listeners) {
            listeners.push_back(listener);
        }
    }
    for (const NostrEventListener& listener : listeners) {
        listener(event);
    }
    return {};
}

// Takes each filter's matches first and then walks the sorted events again, which gives one order
// without repeats. With kind 7 at 30 and kind 1 at 20 and 10, a filter for kind 1 with limit 1
// picks 20, one for kinds 1 and 7 with limit 2 picks 30 and 20, and the answer is 30, 20.
std::vector<nlohmann::json> NostrRelayState::query(const std::vector<nlohmann::json>& filters) const {
    std::vector<nlohmann::json> stored = stored_events();
    std::sort(stored.begin(), stored.end(), newest_first);
    std::set<std::string> chosen;
    for (const nlohmann::json& filter : filters) {
        // Without a limit the bound is the number of stored events, which cannot cut off a match.
        // A limit of 0 stops before the first event.
        const std::size_t limit = nostr_filter_limit(filter).value_or(stored.size());
        std::size_t taken = 0;
        for (const nlohmann::json& event : stored) {
            if (taken == limit) {
                break;
            }
            if (nostr_filter_matches(filter, event)) {
                chosen.insert(event.at("id").get<std::string>());
                ++taken;
            }
        }
    }
    std::vector<nlohmann::json> answer;
    for (nlohmann::json& event : stored) {
        if (chosen.contains(event.at("id").get<std::string>())) {
            answer.push_back(std::move(event));
        }
    }
    return answer;
}

std::vector<nlohmann::json> NostrRelayState::stored_events() const {
    const std::lock_guard lock(m_mutex);
    return m_events;
}

std::size_t NostrRelayState::add_listener(NostrEventListener listener) {
    const std::lock_guard lock(m_mutex);
    // Ids count upward and are not reused, so removing an old id cannot take out a newer listener.
    const std::size_t id = m_next_listener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void NostrRelayState::remove_listener(std::size_t id) {
    const std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
}

void NostrRelayState::subscription_opened() {
    {
        const std::lock_guard lock(m_mutex);
        ++m_open_subscriptions;
    }
    m_subscriptions_changed.notify_all();
}

// Each call must pair with an earlier subscription_opened, as the unsigned count would wrap around
// below zero.
void NostrRelayState::subscription_closed() {
    {
        const std::lock_guard lock(m_mutex);
        --m_open_subscriptions;
    }
    m_subscriptions_changed.notify_all();
}

// Returns at once when enough subscriptions are already open; otherwise it sleeps with the mutex
// released. False means the count was still too low at the timeout.
bool NostrRelayState::wait_for_subscriptions(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_subscriptions_changed.wait_for(lock, timeout, [&] { return m_open_subscriptions >= count; });
}

void NostrRelayState::set_require_authentication(bool required) {
    const std::lock_guard lock(m_mutex);
    m_require_authentication = required;
}

bool NostrRelayState::requires_authentication() const {
    const std::lock_guard lock(m_mutex);
    return m_require_authentication;
}

// One refusal can be pending: a second call replaces both the reason and the kind of the first.
void NostrRelayState::refuse_next_publish(std::string reason, std::optional<std::uint64_t> kind) {
    const std::lock_guard lock(m_mutex);
    m_publish_refusal = std::move(reason);
    m_refused_kind = kind;
}

std::optional<std::string> NostrRelayState::take_publish_refusal(const nlohmann::json& event) {
    const std::lock_guard lock(m_mutex);
    // With kind 9 set, an event of kind 7 or a body without a kind leaves the refusal waiting for
    // the next kind 9.
    if (m_refused_kind) {
        const auto kind = event.is_object() ? event.find("kind") : event.end();
        if (kind == event.end() || *kind != *m_refused_kind) {
            return std::nullopt;
        }
    }
    // Reads and clears in one step under the lock, so one refusal cannot answer two publishes.
    // With none pending this gives nothing.
    return std::exchange(m_publish_refusal, std::nullopt);
}

void NostrRelayState::refuse_next_older_page(std::string reason) {
    const std::lock_guard lock(m_mutex);
    m_older_page_refusal = std::move(reason);
}

std::optional<std::string> NostrRelayState::take_older_page_refusal(
    const std::vector<nlohmann::json>& filters) {
    const std::lock_guard lock(m_mutex);
    // One filter with "until" is enough for the whole subscription to count as asking for an older
    // page; without any, the refusal stays pending.
    if (std::ranges::none_of(filters,
                             [](const nlohmann::json& filter) { return filter.contains("until"); })) {
        return std::nullopt;
    }
    return std::exchange(m_older_page_refusal, std::nullopt);
}

}  // namespace zuvo::testing
