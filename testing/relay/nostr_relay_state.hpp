#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuvo::testing {

// Called with each event the relay accepts, on the relay's thread.
using NostrEventListener = std::function<void(const nlohmann::json& event)>;

// What the relay's NIP-01 side holds: the accepted events (a newer replaceable or addressable
// event replaces the older of its author, kind and "d" tag), the listeners of the open
// connections, and the switches a test sets. Events are accepted and listeners called on the
// relay's thread only; the rest is safe from any thread.
class NostrRelayState {
public:
    // Checks the event and stores it, then calls every listener; an event already held is taken
    // again without being stored or delivered twice. A refusal is NIP-01's text ("invalid: ...").
    std::expected<void, std::string> accept(const nlohmann::json& event);

    // The stored events that match any of the filters, each filter's newest first up to its
    // limit, newest first overall (equal times by id), each event once.
    std::vector<nlohmann::json> query(const std::vector<nlohmann::json>& filters) const;
    std::vector<nlohmann::json> stored_events() const;

    std::size_t add_listener(NostrEventListener listener);
    void remove_listener(std::size_t id);

    // Counts the subscriptions open on every connection; waited on by tests.
    void subscription_opened();
    void subscription_closed();
    bool wait_for_subscriptions(std::size_t count, std::chrono::milliseconds timeout) const;

    void set_require_authentication(bool required);
    bool requires_authentication() const;
    // The next publish, over HTTP or the socket, is refused with the reason; taken once. With a
    // kind, only the next event of that kind is, so a page's other events go through meanwhile.
    void refuse_next_publish(std::string reason, std::optional<std::uint64_t> kind = std::nullopt);
    // The reason when the refusal applies to a published body (any JSON value); it is then taken.
    std::optional<std::string> take_publish_refusal(const nlohmann::json& event);
    // The next subscription that asks for older events (a filter with "until") is closed with the
    // reason instead of answered; taken once.
    void refuse_next_older_page(std::string reason);
    std::optional<std::string> take_older_page_refusal(const std::vector<nlohmann::json>& filters);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_subscriptions_changed;
    std::vector<nlohmann::json> m_events;
    std::unordered_set<std::string> m_held_ids;
    std::map<std::size_t, NostrEventListener> m_listeners;
    std::size_t m_next_listener = 1;
    std::size_t m_open_subscriptions = 0;
    bool m_require_authentication = false;
    std::optional<std::string> m_publish_refusal;
    std::optional<std::uint64_t> m_refused_kind;
    std::optional<std::string> m_older_page_refusal;
};

}  // namespace zuvo::testing
