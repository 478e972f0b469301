#include "app/relay/media/image_clipboard.hpp"

#include <utility>

#include "platform/runtime.hpp"

namespace zuvo::app::relay::media {
namespace {

using ClipboardOutcome = std::expected<void, std::string>;

// The one answer of a copy posted to the main thread: the outcome once the work ran, or
// "Clipboard unavailable" when the shell dropped the work unrun.
template <typename Handler>
class ClipboardReply {
public:
    explicit ClipboardReply(Handler handler)
        : m_guard(platform::asio::make_work_guard(platform::asio::get_associated_executor(handler))),
          m_handler(std::move(handler)) {}
    ClipboardReply(const ClipboardReply&) = delete;
    ClipboardReply& operator=(const ClipboardReply&) = delete;
    ~ClipboardReply() {
        if (!m_sent) {
            send(std::unexpected(std::string(clipboard_unavailable_text)));
        }
    }

    void send(ClipboardOutcome outcome) {
        m_sent = true;
        platform::asio::post(m_guard.get_executor(),
                             [handler = std::move(m_handler), outcome = std::move(outcome)]() mutable {
                                 std::move(handler)(std::move(outcome));
                             });
    }

private:
    platform::asio::executor_work_guard<platform::asio::associated_executor_t<Handler>> m_guard;
    Handler m_handler;
    bool m_sent = false;
};

}  // namespace

std::expected<void, std::string> ImageClipboard::write(image::RgbaImage image) {
    std::lock_guard lock(m_mutex);
    if (m_poisoned) {
        return std::unexpected(std::string(clipboard_unavailable_text));
    }
    try {
        if (m_connection == nullptr) {
            m_connection = m_connect();
        }
        if (m_connection == nullptr) {
            return std::unexpected(std::string(clipboard_unavailable_text));
        }
        if (!m_connection->put_image(std::move(image))) {
            return std::unexpected(std::string(could_not_copy_image_text));
        }
    } catch (...) {
        m_poisoned = true;
        return std::unexpected(std::string(could_not_copy_image_text));
    }
    return {};
}

void ImageClipboard::release() {
    std::lock_guard lock(m_mutex);
    if (!m_poisoned) {
        m_connection.reset();
    }
}

boost::asio::awaitable<std::expected<void, std::string>> write_clipboard_image(
    std::shared_ptr<ImageClipboard> clipboard, platform::shell::WindowShell& shell, image::RgbaImage image) {
    // Named, not a temporary of the co_await expression: g++ 12 destroys such captures twice.
    auto initiation = [clipboard = std::move(clipboard), &shell,
                       image = std::move(image)](auto handler) mutable {
        auto reply = std::make_shared<ClipboardReply<decltype(handler)>>(std::move(handler));
        // The shell keeps work as a copyable function; the image goes along by shared handle.
        auto pixels = std::make_shared<image::RgbaImage>(std::move(image));
        shell.post_to_main_thread([reply, clipboard, pixels] {
            // Answered once the lock is let go.
            ClipboardOutcome outcome = clipboard->write(std::move(*pixels));
            reply->send(std::move(outcome));
        });
    };
    co_return co_await platform::asio::async_initiate<decltype(platform::asio::use_awaitable),
                                                      void(ClipboardOutcome)>(std::move(initiation),
                                                                              platform::asio::use_awaitable);
}

}  // namespace zuvo::app::relay::media
