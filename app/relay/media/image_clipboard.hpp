#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/image/rgba_image.hpp"
#include "platform/clipboard/system_clipboard.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::string_view clipboard_unavailable_text = "Clipboard unavailable";
inline constexpr std::string_view could_not_copy_image_text = "Could not copy image";

// The connection to the system clipboard: none at start, made by the first copy, let go at exit
// (a later copy makes a new one). Used on the window shell's main thread only; the lock keeps
// copies and the release apart. A copy that fails abnormally while holding it leaves it unusable.
class ImageClipboard {
public:
    using Connector = std::function<std::unique_ptr<platform::clipboard::ClipboardConnection>()>;

    explicit ImageClipboard(Connector connect = platform::clipboard::connect_system_clipboard)
        : m_connect(std::move(connect)) {}

    // Puts the image on the clipboard: "Clipboard unavailable" when the state is unusable or
    // there is no clipboard to connect to, "Could not copy image" when the clipboard refuses it.
    std::expected<void, std::string> write(image::RgbaImage image);

    // Drops the connection; an unusable state is left as it is.
    void release();

private:
    Connector m_connect;
    std::mutex m_mutex;
    bool m_poisoned = false;
    std::unique_ptr<platform::clipboard::ClipboardConnection> m_connection;
};

// Hands the image to the clipboard on the shell's main thread and waits for the outcome there;
// "Clipboard unavailable" when the main loop has ended and the work is dropped unrun.
boost::asio::awaitable<std::expected<void, std::string>> write_clipboard_image(
    std::shared_ptr<ImageClipboard> clipboard, platform::shell::WindowShell& shell, image::RgbaImage image);

}  // namespace zuvo::app::relay::media
