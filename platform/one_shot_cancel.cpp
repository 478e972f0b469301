/*
 * Implements a cancel that fires once, through a signal shared by the sender and the receivers;
 * the sender lets go of it on firing, so later firings do nothing.
 */
#include "platform/one_shot_cancel.hpp"

#include "platform/cancellation.hpp"

namespace zuvo::platform {

namespace detail {
struct OneShotCancelState {
    CancelSignal signal;
};
}  // namespace detail

bool CancelReceiver::has_fired() const {
    return m_state->signal.is_cancelled();
}

boost::asio::awaitable<void> CancelReceiver::wait() const {
    return m_state->signal.wait();
}

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
    if (this != &other) {
        // Replacing a sender counts as dropping it, so its old receivers fire first.
        fire();
        m_state = std::move(other.m_state);
    }
    return *this;
}

CancelSender::~CancelSender() {
    fire();
}

void CancelSender::fire() {
    // Null after an earlier firing or a move.
    if (m_state != nullptr) {
        m_state->signal.cancel();
        m_state.reset();
    }
}

std::pair<CancelSender, CancelReceiver> make_one_shot_cancel() {
    auto state = std::make_shared<detail::OneShotCancelState>();
    return {CancelSender(state), CancelReceiver(state)};
}

}  // namespace zuvo::platform
