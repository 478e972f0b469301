/*
 * Computes test images from pixel coordinates and runs them through libpng, libjpeg, libwebp and
 * giflib entirely in memory. The encoders take tightly packed RGBA, four bytes a pixel with no row
 * padding, and gather the output in a string, through callbacks for PNG and GIF and from a
 * library-allocated buffer for JPEG and WebP. The two decoders bring their input back to the same
 * layout, so pixel vectors can be compared directly. GIF frames are not decoded here: the encoder
 * and gif_animation_frame share one index formula and one palette, which makes the expected pixels
 * exact.
 */
#include "testing/clipboard_image_fixtures.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace zuvo::testing {
namespace {

// libpng hands back, through png_get_io_ptr, the pointer that encode_png registered, so successive
// chunks are appended to that one string.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

struct FixtureInput {
    std::string_view bytes;
    std::size_t position = 0;
};

void read_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* input = static_cast<FixtureInput*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to the position, which cannot wrap because
    // position never passes the size. With 100 bytes and position 90, a request for 16 exceeds the
    // remaining 10. png_error does not return: it jumps to the setjmp in read_png_plainly, so the
    // memcpy below never reads past the end.
    if (length > input->bytes.size() - input->position) {
        png_error(png, "truncated");
    }
    std::memcpy(data, input->bytes.data() + input->position, length);
    input->position += length;
}

int write_gif_bytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    // giflib takes a count other than the one it asked for as a failed write, so the full length
    // must be returned.
    return length;
}

GifColorType gif_palette_colour(int index) {
    // Red is the index itself, so the 256 entries all differ and a wrong index shows up as a wrong
    // colour. Index 200 gives (200, 55, 100).
    return GifColorType{static_cast<GifByteType>(index), static_cast<GifByteType>(255 - index),
                        static_cast<GifByteType>(index / 2)};
}

int gif_index(std::uint32_t x, std::uint32_t y, int frame) {
    // A step right adds 3, a step down 5 and the next frame 40, modulo the palette size. Pixel
    // (10, 4) has index 50 in frame 0 and 90 in frame 1.
    return static_cast<int>((x * 3 + y * 5 + static_cast<std::uint32_t>(frame) * 40) % 256);
}

}  // namespace

image::RgbaImage patterned_rgba(std::uint32_t width, std::uint32_t height, bool varied_alpha) {
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    image::RgbaImage image{width, height,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::uint8_t* at = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The casts keep the low eight bits, so the ramps wrap: at x = 40, y = 0 the red value
            // 280 becomes 24.
            at[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
            at[1] = static_cast<std::uint8_t>(x * 5);
            at[2] = static_cast<std::uint8_t>(y * 11);
            // Varied alpha stays within 64 to 255 and so never reaches zero, where an encoder may
            // discard the colour. For x + y = 200 it is 64 + 8 = 72.
            at[3] = varied_alpha ? static_cast<std::uint8_t>(64 + (x + y) % 192) : 255;
            at += 4;
        }
    }
    return image;
}

std::string encode_png(const image::RgbaImage& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in any later call jumps back here, and the caller gets an empty string
    // instead of the partial output.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_png_bytes, nullptr);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        png_write_row(png, image.pixels.data() + static_cast<std::size_t>(row) * image.width * 4);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string encode_jpeg(const image::RgbaImage& image) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size zero, libjpeg allocates the memory itself and enlarges it as
    // needed; it then belongs to this function.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    // The defaults depend on in_color_space, so that must be set first, and the quality afterwards
    // because this call resets it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is why the loop has no counter of its
    // own.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() +
                                            static_cast<std::size_t>(info.next_scanline) * image.width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_finish_compress puts the final address and length into buffer and size, so the copy has
    // to follow it. Destroying the compressor does not free this buffer.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// libwebp returns size 0 on failure, which becomes an empty string. Its simple lossless call may
// change the colour of fully transparent pixels; images from patterned_rgba have none, so they
// survive unchanged.
std::string encode_lossless_webp(const image::RgbaImage& image) {
    std::uint8_t* output = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGBA(image.pixels.data(), static_cast<int>(image.width),
                               static_cast<int>(image.height), static_cast<int>(image.width * 4), &output);
    std::string out(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return out;
}

std::string encode_gif_animation(std::uint32_t width, std::uint32_t height, int frames) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_gif_bytes, &error);
    std::vector<GifColorType> colours(256);
    for (int index = 0; index < 256; ++index) {
        colours[static_cast<std::size_t>(index)] = gif_palette_colour(index);
    }
    // giflib copies the colours and requires a power of two as the count. The screen descriptor
    // takes its own copy in turn, so this map is freed separately at the end.
    ColorMapObject* palette = GifMakeMapObject(256, colours.data());
    // Graphics control extensions belong to GIF89a. The version has to be chosen before
    // EGifPutScreenDesc, which writes the file header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, palette);
    std::vector<GifPixelType> line(width);
    for (int frame = 0; frame < frames; ++frame) {
        GraphicsControlBlock control{};
        // The delay counts hundredths of a second, so 10 shows a frame for 100 ms.
        control.DelayTime = 10;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        // A graphics control block applies to the image that follows it, so it is written before
        // the descriptor of its frame.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        // The null colour map makes the frame use the global palette from the screen descriptor.
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                line[x] = static_cast<GifPixelType>(gif_index(x, y, frame));
            }
            EGifPutLine(gif, line.data(), static_cast<int>(width));
        }
    }
    // Closing writes the GIF trailer, so the string is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(palette);
    return out;
}

// Repeats the encoder's index and palette formulas without reading a GIF. Since the palette holds
// all 256 indices, no colour is rounded. A change to either formula reaches both sides.
image::RgbaImage gif_animation_frame(std::uint32_t width, std::uint32_t height, int frame) {
    image::RgbaImage image{width, height,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::uint8_t* at = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const GifColorType colour = gif_palette_colour(gif_index(x, y, frame));
            at[0] = colour.Red;
            at[1] = colour.Green;
            at[2] = colour.Blue;
            at[3] = 255;
            at += 4;
        }
    }
    return image;
}

namespace {

// Only plain values live in the frame that calls setjmp.
bool read_png_plainly(FixtureInput& input, std::vector<std::uint8_t>& pixels, std::vector<png_bytep>& rows,
                      png_uint_32& width, png_uint_32& height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Errors from libpng and from read_png_bytes arrive here. The vectors belong to the caller, so
    // the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, read_png_bytes);
    png_read_info(png, info);
    // These transforms bring the PNG colour types to four 8-bit channels: palettes, low bit depths
    // and transparency chunks are expanded, 16-bit samples cut to 8, grey spread to RGB, and an
    // opaque alpha added where there is none. The size of the pixel buffer below depends on this.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the transforms to the row layout, so it must come after them and before the rows are
    // read.
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
    rows.resize(height);
    for (png_uint_32 row = 0; row < height; ++row) {
        rows[row] = pixels.data() + static_cast<std::size_t>(row) * width * 4;
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

image::RgbaImage decode_png_plainly(std::string_view bytes) {
    FixtureInput input{bytes};
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!read_png_plainly(input, pixels, rows, width, height)) {
        return {};
    }
    return image::RgbaImage{width, height, std::move(pixels)};
}

image::RgbaImage decode_jpeg_plainly(std::string_view bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header picks a default output colour space, so the choice must come after it and
    // before decompression starts. The fourth byte is filled with 255.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // output_width and output_height are valid only once decompression has started.
    image::RgbaImage image{
        info.output_width, info.output_height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(info.output_width) * info.output_height * 4)};
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<std::size_t>(info.output_scanline) * image.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

}  // namespace zuvo::testing
