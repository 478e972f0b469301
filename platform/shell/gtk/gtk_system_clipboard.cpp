// The system clipboard through GTK, whose display the window shell opens.
#include <gtk/gtk.h>

#include <limits>
#include <vector>

#include "platform/clipboard/system_clipboard.hpp"

namespace zuvo::platform::clipboard {
namespace {

// Run by the pixbuf when its last reference goes. It deletes the vector, which owns the bytes that
// the first argument points to.
void release_pixels(guchar*, gpointer pixels) {
    delete static_cast<std::vector<std::uint8_t>*>(pixels);
}

class GtkImageClipboard final : public ClipboardConnection {
public:
    explicit GtkImageClipboard(GtkClipboard* clipboard) : m_clipboard(clipboard) {}

    bool put_image(image::RgbaImage image) override {
        // A row takes four bytes per pixel and its length is passed as an int, so the width may be
        // at most 2147483647 / 4 = 536870911.
        constexpr auto widest = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
        // The pixbuf reads width * height * 4 bytes without checking, so the buffer must hold just
        // that many: 24 for an image of 2 by 3.
        if (image.width == 0 || image.height == 0 || image.width > widest ||
            image.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
            image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
            return false;
        }
        // The pixel buffer is handed to the pixbuf, which keeps it as long as the clipboard
        // offers the image.
        auto* pixels = new std::vector<std::uint8_t>(std::move(image.pixels));
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
            static_cast<int>(image.height), static_cast<int>(image.width * 4), release_pixels, pixels);
        if (pixbuf == nullptr) {
            // No pixbuf was made, so release_pixels will not run and the buffer is freed here.
            delete pixels;
            return false;
        }
        gtk_clipboard_set_image(m_clipboard, pixbuf);
        // The clipboard holds its own reference; the pixels go with the last one.
        g_object_unref(pixbuf);
        return true;
    }

private:
    GtkClipboard* m_clipboard;
};

}  // namespace

// Gives null while no default display is open, so GTK has to be initialised before this is called.
std::unique_ptr<ClipboardConnection> connect_system_clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return nullptr;
    }
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) {
        return nullptr;
    }
    return std::make_unique<GtkImageClipboard>(clipboard);
}

}  // namespace zuvo::platform::clipboard
