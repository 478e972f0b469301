/*
 * Builds WebP input in two ways. The encode functions run libwebp over generated pixels and return
 * finished files, while the rest lay out RIFF chunks byte by byte, with whatever sizes and order a
 * test asks for. The handmade pieces nest: a payload goes through riff_chunk, joined sets chunks
 * in a row, and anmf_payload can take such a row as its frame data. chunks_of brings an encoded
 * file to the same headerless form. libwebp calls that report failure are recorded as test
 * failures through EXPECT.
 */
#include "testing/webp_fixtures.hpp"

#include <webp/encode.h>
#include <webp/mux.h>

#include <gtest/gtest.h>

namespace zuvo::testing {
namespace {

// Writes the low three bytes, lowest first, and drops the top one: 0x012345 becomes 45 23 01.
void append_24(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
}

void append_32(Bytes& out, std::uint32_t value) {
    append_24(out, value);
    out.push_back(static_cast<std::uint8_t>(value >> 24));
}

Bytes encode(int width, int height, bool lossless) {
    WebPConfig config;
    EXPECT_TRUE(WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 10));
    config.method = 0;
    config.lossless = lossless ? 1 : 0;
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.width = width;
    picture.height = height;
    // Has to be set before WebPPictureAlloc, which allocates either ARGB or YUV planes by this
    // flag. Lossless coding works from ARGB.
    picture.use_argb = lossless ? 1 : 0;
    EXPECT_TRUE(WebPPictureAlloc(&picture));
    // The cast comes first so that the product is computed in size_t and not in int.
    const std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0x80);
    EXPECT_TRUE(WebPPictureImportRGB(&picture, rgb.data(), width * 3));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    EXPECT_TRUE(WebPEncode(&config, &picture)) << "encoding failed: " << picture.error_code;
    // Copies the bytes out before WebPMemoryWriterClear frees the writer's buffer.
    Bytes file(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return file;
}

}  // namespace

Bytes encode_lossy_webp(int width, int height) {
    return encode(width, height, false);
}

Bytes encode_lossless_webp(int width, int height) {
    return encode(width, height, true);
}

Bytes encode_animated_webp(int width, int height, int frames) {
    WebPAnimEncoderOptions options;
    EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
    // With mixing allowed, the encoder could choose lossless for some frames, whatever `config`
    // says.
    options.allow_mixed = 0;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    EXPECT_NE(encoder, nullptr);
    WebPConfig config;
    EXPECT_TRUE(WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 50));
    config.lossless = 0;
    int timestamp = 0;
    for (int index = 0; index < frames; ++index) {
        WebPPicture picture;
        EXPECT_TRUE(WebPPictureInit(&picture));
        picture.width = width;
        picture.height = height;
        picture.use_argb = 1;
        EXPECT_TRUE(WebPPictureAlloc(&picture));
        // Each frame differs everywhere, and is half transparent so that it carries alpha.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t pixel = 0; pixel < rgba.size(); pixel += 4) {
            // Neighbouring frames must differ, as the encoder can fold a repeated frame into the
            // one before. The value wraps at 256: frame 6 gets 240, frame 7 gets 24.
            rgba[pixel] = static_cast<std::uint8_t>(40 * index);
            rgba[pixel + 1] = static_cast<std::uint8_t>(pixel / 4);
            rgba[pixel + 2] = 0x40;
            rgba[pixel + 3] = 0x80;
        }
        EXPECT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), width * 4));
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame ends the animation and gives the last frame its duration: three frames start at
    // 0, 100 and 200 ms, and this call marks 300.
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
    WebPData assembled;
    WebPDataInit(&assembled);
    EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &assembled));
    Bytes file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPAnimEncoderDelete(encoder);
    return file;
}

Bytes chunks_of(const Bytes& file) {
    EXPECT_GE(file.size(), 12u);
    return Bytes(file.begin() + 12, file.end());
}

Bytes riff_chunk(std::string_view code, const Bytes& payload) {
    Bytes chunk(code.begin(), code.end());
    // The size leaves out the padding byte: a payload of 5 states 5 but makes a chunk of 4 + 4 + 5
    // + 1 = 14 bytes.
    append_32(chunk, static_cast<std::uint32_t>(payload.size()));
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    if (payload.size() % 2 == 1) {
        chunk.push_back(0);
    }
    return chunk;
}

Bytes vp8_payload(std::uint32_t width, std::uint32_t height) {
    // Frame tag of a shown key frame (bit 0 clear), the start code, the two sizes, then some of
    // what a stream carries after them.
    Bytes payload{0x50, 0x01, 0x00, 0x9D, 0x01, 0x2A};
    // Low byte first: a width of 300 (0x012C) becomes 2C 01. The top two bits of each field are
    // VP8's scaling bits, so a size above 16383 spills into them.
    payload.push_back(static_cast<std::uint8_t>(width));
    payload.push_back(static_cast<std::uint8_t>(width >> 8));
    payload.push_back(static_cast<std::uint8_t>(height));
    payload.push_back(static_cast<std::uint8_t>(height >> 8));
    payload.insert(payload.end(), {0x00, 0x00, 0x00, 0x00});
    return payload;
}

Bytes vp8x_payload(std::uint32_t width, std::uint32_t height) {
    // The flags byte with no feature announced, then three reserved bytes.
    Bytes payload{0x00, 0x00, 0x00, 0x00};
    // Sizes are stored less one, so 1 is written as 0. A size of 0 wraps round and is written as
    // FF FF FF, which reads as 16777216.
    append_24(payload, width - 1);
    append_24(payload, height - 1);
    return payload;
}

Bytes anmf_payload(std::uint32_t width, std::uint32_t height, const Bytes& frame_chunks) {
    Bytes payload;
    // The frame's X and Y offsets, both at the canvas corner.
    append_24(payload, 0);
    append_24(payload, 0);
    append_24(payload, width - 1);
    append_24(payload, height - 1);
    // Duration in milliseconds, then the byte of blending and disposal flags.
    append_24(payload, 100);
    payload.push_back(0);
    payload.insert(payload.end(), frame_chunks.begin(), frame_chunks.end());
    return payload;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        // Adds nothing between parts; riff_chunk has already padded its chunks to even length.
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace zuvo::testing
