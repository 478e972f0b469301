/*
 * Keeps one cancel sender per active id and hands the matching receiver to the runner. A cancel, a
 * finish or a clear removes the sender and so fires that receiver. A cancel that finds no active
 * id is stored with its time, and the next begin of that id uses it up.
 */
#include "app/relay/media/upload_registry.hpp"

#include "app/relay/media/upload_texts.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::relay::media {

Uploads::Uploads() : Uploads(std::make_shared<platform::SteadyClock>()) {}

Uploads::Uploads(std::shared_ptr<const platform::Clock> clock) : m_clock(std::move(clock)) {}

RegistryBegin Uploads::begin(std::string_view id) {
    std::lock_guard lock(m_mutex);
    const std::string key(id);
    // Erasing makes the early cancel count once: a second begin of the same id can register.
    if (m_cancelled_early.erase(key) > 0) {
        return AlreadyCancelled{};
    }
    if (m_active.contains(key)) {
        return std::string(upload_in_progress_text);
    }
    if (m_active.size() >= most_active) {
        return std::string(uploads_busy_text);
    }
    auto [sender, receiver] = platform::make_one_shot_cancel();
    m_active.emplace(key, std::move(sender));
    return std::move(receiver);
}

void Uploads::cancel(std::string_view id) {
    std::lock_guard lock(m_mutex);
    const std::string key(id);
    if (const auto active = m_active.find(key); active != m_active.end()) {
        active->second.fire();
        m_active.erase(active);
        return;
    }
    const auto now = m_clock->now();
    // Ages are looked at only when another early cancel arrives; an entry exactly 60 seconds old
    // goes.
    std::erase_if(m_cancelled_early,
                  [now](const auto& entry) { return now - entry.second >= cancelled_early_lifetime; });
    if (const auto known = m_cancelled_early.find(key); known != m_cancelled_early.end()) {
        known->second = now;
        return;
    }
    if (m_cancelled_early.size() >= most_cancelled_early) {
        // The map is unordered, so the entry dropped to make room is an arbitrary one, not
        // necessarily the oldest.
        m_cancelled_early.erase(m_cancelled_early.begin());
    }
    m_cancelled_early.emplace(key, now);
}

void Uploads::finish(std::string_view id) {
    std::lock_guard lock(m_mutex);
    // Dropping the sender fires its receiver.
    m_active.erase(std::string(id));
}

void Uploads::cancel_all() {
    std::lock_guard lock(m_mutex);
    for (auto& [id, sender] : m_active) {
        sender.fire();
    }
    m_active.clear();
}

}  // namespace zuvo::app::relay::media
