#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/runtime.hpp"

namespace zuvo::app::pairing {

// The person's answer to the comparison code; true means deny.
using PairingDecision = bool;

namespace detail {
struct DecisionSlot;
}

// The commands' end of the capacity-1 decision channel. It never waits: a full slot or a task
// that has gone is refused. Dropping it closes the channel.
class PairingDecisionSender {
public:
    explicit PairingDecisionSender(std::shared_ptr<detail::DecisionSlot> slot);
    PairingDecisionSender(PairingDecisionSender&&) noexcept = default;
    PairingDecisionSender& operator=(PairingDecisionSender&& other) noexcept;
    PairingDecisionSender(const PairingDecisionSender&) = delete;
    PairingDecisionSender& operator=(const PairingDecisionSender&) = delete;
    ~PairingDecisionSender();

    // False when a decision is still unread or the receiving end has been dropped.
    [[nodiscard]] bool try_send(PairingDecision decision) const;

private:
    void close();
    std::shared_ptr<detail::DecisionSlot> m_slot;
};

// The pairing task's end. Dropping it makes every later send fail.
class PairingDecisionReceiver {
public:
    explicit PairingDecisionReceiver(std::shared_ptr<detail::DecisionSlot> slot);
    PairingDecisionReceiver(PairingDecisionReceiver&&) noexcept = default;
    PairingDecisionReceiver& operator=(PairingDecisionReceiver&& other) noexcept;
    PairingDecisionReceiver(const PairingDecisionReceiver&) = delete;
    PairingDecisionReceiver& operator=(const PairingDecisionReceiver&) = delete;
    ~PairingDecisionReceiver();

    // Ends once a decision waits or the sender is gone, taking nothing, so it can lose a race.
    platform::Task<void> ready() const;
    // The waiting decision, if any.
    std::optional<PairingDecision> take() const;
    // The sender is gone and nothing is left to read.
    [[nodiscard]] bool closed() const;

private:
    void release();
    std::shared_ptr<detail::DecisionSlot> m_slot;
};

std::pair<PairingDecisionSender, PairingDecisionReceiver> make_pairing_decision_channel();

}  // namespace zuvo::app::pairing
