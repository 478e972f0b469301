#pragma once

#include "core/image/rgba_image.hpp"

namespace zuvo::platform::clipboard {

// A connection to the system clipboard, made and used on the window shell's main thread only.
class ClipboardConnection {
public:
    virtual ~ClipboardConnection() = default;

    // Puts the image on the clipboard, offered to other programs as PNG and the toolkit's other
    // image forms; false when the clipboard refuses it.
    virtual bool put_image(image::RgbaImage image) = 0;
};

}  // namespace zuvo::platform::clipboard
