#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// WebP files for the tests, made with libwebp's encoder and mux, and RIFF chunks put together by
// hand for what the encoder never writes.
namespace zuvo::testing {

using Bytes = std::vector<std::uint8_t>;

// A whole lossy (`VP8 `) file of one flat colour, encoded as fast as the encoder goes.
Bytes encode_lossy_webp(int width, int height);
// A whole lossless (`VP8L`) file of one flat colour.
Bytes encode_lossless_webp(int width, int height);
// A whole animation of `frames` half-transparent lossy frames: each `ANMF` holds `ALPH`, `VP8 `.
Bytes encode_animated_webp(int width, int height, int frames);

// What the size check is handed: the file after "RIFF", its size and "WEBP".
Bytes chunks_of(const Bytes& file);

// One chunk: code, little-endian payload size, payload, and a padding byte after an odd payload.
Bytes riff_chunk(std::string_view code, const Bytes& payload);
// The first bytes of a lossy key frame of that size (14 bits each), as a `VP8 ` payload.
Bytes vp8_payload(std::uint32_t width, std::uint32_t height);
// A `VP8X` payload for a canvas of that size.
Bytes vp8x_payload(std::uint32_t width, std::uint32_t height);
// An `ANMF` payload: the 16-byte frame header for a frame of that size, then `frame_chunks`.
Bytes anmf_payload(std::uint32_t width, std::uint32_t height, const Bytes& frame_chunks);

Bytes joined(std::initializer_list<Bytes> parts);

}  // namespace zuvo::testing
