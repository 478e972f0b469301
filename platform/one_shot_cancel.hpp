#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <utility>

namespace zuvo::platform {

namespace detail {
struct OneShotCancelState;
}

class CancelSender;
class CancelReceiver;
// A new cancel: the sender for whoever may stop the transfer, the receiver for whoever runs it.
std::pair<CancelSender, CancelReceiver> make_one_shot_cancel();

// The receiving side of a one-shot cancel: it fires once the sender fires it or is dropped,
// whichever comes first, so whoever runs a transfer stops either way. Copies share the state.
class CancelReceiver {
public:
    [[nodiscard]] bool has_fired() const;
    // Ends once the receiver has fired (at once when it already has).
    [[nodiscard]] boost::asio::awaitable<void> wait() const;

private:
    friend std::pair<CancelSender, CancelReceiver> make_one_shot_cancel();
    explicit CancelReceiver(std::shared_ptr<detail::OneShotCancelState> state) : m_state(std::move(state)) {}

    std::shared_ptr<detail::OneShotCancelState> m_state;
};

// The sending side: firing it, or dropping it, fires the receiver. Firing after the receiver is
// gone does nothing.
class CancelSender {
public:
    CancelSender(CancelSender&& other) noexcept = default;
    CancelSender& operator=(CancelSender&& other) noexcept;
    CancelSender(const CancelSender&) = delete;
    CancelSender& operator=(const CancelSender&) = delete;
    ~CancelSender();

    void fire();

private:
    friend std::pair<CancelSender, CancelReceiver> make_one_shot_cancel();
    explicit CancelSender(std::shared_ptr<detail::OneShotCancelState> state) : m_state(std::move(state)) {}

    std::shared_ptr<detail::OneShotCancelState> m_state;
};

}  // namespace zuvo::platform
