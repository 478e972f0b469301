/*
 * Passes a decision from one end to the other through a slot that both share under a mutex. A send
 * fills the slot and raises a change count that wakes the reader; waiting and taking are separate
 * steps. Each end marks itself gone when dropped: the sender's leaving wakes the reader, the
 * receiver's makes later sends fail.
 */
#include "app/pairing/relay/pairing_decisions.hpp"

#include <mutex>

#include "platform/wait_queue.hpp"

namespace zuvo::app::pairing {
namespace detail {

struct DecisionSlot {
    std::mutex mutex;
    std::optional<PairingDecision> decision;
    bool sender_gone = false;
    bool receiver_gone = false;
    // Raised by each send and by the sender's closing.
    std::int64_t changes = 0;
    platform::WaitQueue changed;

    // Takes over the caller's lock so the count rises together with the change it announces, then
    // unlocks before waking, so a woken reader does not run into a mutex still held here.
    void raise(std::unique_lock<std::mutex> lock) {
        const std::int64_t level = ++changes;
        lock.unlock();
        changed.release_through(level);
    }
};

}  // namespace detail

PairingDecisionSender::PairingDecisionSender(std::shared_ptr<detail::DecisionSlot> slot)
    : m_slot(std::move(slot)) {}

PairingDecisionSender& PairingDecisionSender::operator=(PairingDecisionSender&& other) noexcept {
    // Without this test, a self-move would close the channel it is meant to keep.
    if (this != &other) {
        close();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

PairingDecisionSender::~PairingDecisionSender() {
    close();
}

bool PairingDecisionSender::try_send(PairingDecision decision) const {
    std::unique_lock lock(m_slot->mutex);
    if (m_slot->receiver_gone || m_slot->decision) {
        return false;
    }
    m_slot->decision = decision;
    m_slot->raise(std::move(lock));
    return true;
}

void PairingDecisionSender::close() {
    if (m_slot == nullptr) {
        return;
    }
    std::unique_lock lock(m_slot->mutex);
    // A decision still in the slot stays readable after this.
    m_slot->sender_gone = true;
    m_slot->raise(std::move(lock));
    m_slot.reset();
}

PairingDecisionReceiver::PairingDecisionReceiver(std::shared_ptr<detail::DecisionSlot> slot)
    : m_slot(std::move(slot)) {}

PairingDecisionReceiver& PairingDecisionReceiver::operator=(PairingDecisionReceiver&& other) noexcept {
    if (this != &other) {
        release();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

PairingDecisionReceiver::~PairingDecisionReceiver() {
    release();
}

platform::Task<void> PairingDecisionReceiver::ready() const {
    // Its own share keeps the slot alive if the receiver is dropped while this is suspended.
    const auto slot = m_slot;
    for (;;) {
        std::int64_t next = 0;
        {
            const std::lock_guard lock(slot->mutex);
            if (slot->decision || slot->sender_gone) {
                co_return;
            }
            // Read under the lock: with `changes` at 3 the wait is for 4, the very level that a
            // send slipping in before the wait raises.
            next = slot->changes + 1;
        }
        co_await slot->changed.wait_for_level(next);
    }
}

std::optional<PairingDecision> PairingDecisionReceiver::take() const {
    const std::lock_guard lock(m_slot->mutex);
    return std::exchange(m_slot->decision, std::nullopt);
}

bool PairingDecisionReceiver::closed() const {
    const std::lock_guard lock(m_slot->mutex);
    return m_slot->sender_gone && !m_slot->decision;
}

void PairingDecisionReceiver::release() {
    if (m_slot == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(m_slot->mutex);
        // Nothing is raised here, since the sender never waits; an unread decision is discarded.
        m_slot->receiver_gone = true;
        m_slot->decision.reset();
    }
    m_slot.reset();
}

std::pair<PairingDecisionSender, PairingDecisionReceiver> make_pairing_decision_channel() {
    auto slot = std::make_shared<detail::DecisionSlot>();
    return {PairingDecisionSender(slot), PairingDecisionReceiver(slot)};
}

}  // namespace zuvo::app::pairing
