/*
 * Decides whether the bytes offered as a plugin's icon are acceptable. The checks run from cheap
 * to costly: the byte count, the leading signature, a full decode, and then the dimensions the
 * decoder reported. The first one that fails names the icon file in its message.
 */
#include "plugin-manager/lib/plugin_icon.hpp"

#include <array>
#include <cstdint>

#include "plugin-manager/lib/icon_decoding.hpp"

namespace zuvo::plugin_manager {
namespace {

enum class ImageFormat { Png, Jpeg, Gif, Webp, Bmp, Unknown };

ImageFormat recognise_format(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
        return ImageFormat::Png;
    }
    if (bytes.starts_with("\xFF\xD8\xFF")) {
        return ImageFormat::Jpeg;
    }
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
        return ImageFormat::Gif;
    }
    // RIFF is a container that other formats such as WAV share, so bytes 8 to 11 decide. The size
    // check comes first because substr throws when its start lies past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return ImageFormat::Webp;
    }
    if (bytes.starts_with("BM")) {
        return ImageFormat::Bmp;
    }
    return ImageFormat::Unknown;
}

struct IconTexts {
    std::string_view file_name;
    std::string_view format_word;
    ImageFormat format;
};

IconTexts texts_of(IconKind kind) {
    return kind == IconKind::Png ? IconTexts{"icon.png", "PNG", ImageFormat::Png}
                                 : IconTexts{"icon.jpg", "JPEG", ImageFormat::Jpeg};
}

}  // namespace

std::expected<void, std::string> validate_plugin_icon(const std::optional<std::string>& bytes,
                                                      IconKind kind) {
    if (!bytes) {
        return {};
    }
    const auto texts = texts_of(kind);
    const auto name = std::string(texts.file_name);
    const auto format = std::string(texts.format_word);
    // Checked before anything is decoded; exactly 1,048,576 bytes still passes.
    if (bytes->size() > icon_size_limit) {
        return std::unexpected(name + " exceeds 1 MiB");
    }
    if (recognise_format(*bytes) != texts.format) {
        return std::unexpected(name + " must be a " + format + " image");
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    const auto size = kind == IconKind::Png ? decode_png_fully(data, bytes->size())
                                            : decode_jpeg_fully(data, bytes->size());
    if (!size.decoded) {
        return std::unexpected(name + " must be a valid " + format +
                               " image within dimensions and allocation limits");
    }
    // The last limit counts pixels, not bytes: 4096 x 256 is exactly 1,048,576 and passes, while
    // 4096 x 257 is refused although both sides are allowed. The product is taken in 64 bits so
    // that it cannot wrap.
    if (size.width < 1 || size.height < 1 || size.width > icon_side_limit || size.height > icon_side_limit ||
        std::uint64_t{size.width} * size.height > 1'048'576) {
        return std::unexpected(name +
                               " dimensions must be 1–4096 pixels per side and at most 1,048,576 pixels");
    }
    return {};
}

}  // namespace zuvo::plugin_manager
