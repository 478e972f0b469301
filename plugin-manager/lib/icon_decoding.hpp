#pragma once

#include <cstddef>
#include <cstdint>

// Full decoders for icon checks. They hold their limits before any pixel is decoded: at most
// 4096 pixels a side and 16 MiB of decoder memory. Written with the libraries' jump-based error
// paths, so nothing in them owns resources through destructors.
namespace zuvo::plugin_manager {

struct DecodedSize {
    bool decoded = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr std::uint32_t icon_side_limit = 4096;
inline constexpr std::size_t icon_decoder_memory_limit = 16 * 1024 * 1024;

DecodedSize decode_png_fully(const std::uint8_t* bytes, std::size_t size);
DecodedSize decode_jpeg_fully(const std::uint8_t* bytes, std::size_t size);

}  // namespace zuvo::plugin_manager
