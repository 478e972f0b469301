/*
 * Turns the encoded bytes of one image into a buffer of width times height times 4 RGBA bytes,
 * through libpng, libjpeg, giflib or libwebp. Each path learns the dimensions first, puts them
 * through one shared size verdict and takes pixel memory only if that passes. PNG and JPEG run in
 * a frame that a longjmp can cut short, so they hand back a plain ClipboardRun code, which
 * image_of_run turns into an image or a message. GIF and WebP learn of failure from return values
 * and build their result directly. PNG and GIF read through the same kind of cursor over the
 * caller's bytes.
 */
#include "app/relay/media/clipboard_format_decoders.hpp"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "app/relay/media/clipboard_image_decoding.hpp"
#include "app/relay/media/webp_copy_check.hpp"

// The C decoders report failures by longjmp, so each run keeps its C++ objects in the caller's
// frame and only plain values in the frame that calls setjmp.
namespace zuvo::app::relay::media::clipboard_decoders {
namespace {

std::unexpected<std::string> clipboard_undecodable() {
    return std::unexpected(std::string(image_not_decodable_text));
}

// ---- PNG: every allocation of libpng is counted against the allowance.

struct ClipboardPngBudget {
    // Starts at the whole allowance and is lowered by run_png once the RGBA size is known. The
    // used count carries over, so blocks taken while reading the header still weigh on the smaller
    // limit.
    std::size_t limit = clipboard_image_limit;
    std::size_t used = 0;
};

// Each block is preceded by its own size, because libpng's free callback receives only a pointer.
// Sixteen bytes have room for that size and keep the pointer handed out on a 16-byte boundary
// whenever malloc's is.
constexpr std::size_t clipboard_block_header = 16;

png_voidp clipboard_png_malloc(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<ClipboardPngBudget*>(png_get_mem_ptr(png));
    // Testing size against the limit first keeps limit - size from wrapping. With a limit of 1000
    // and 700 used, a request for 300 passes and one for 301 is refused.
    if (size > budget->limit || budget->used > budget->limit - size) {
        // Null is libpng's signal for running out of memory; where it cannot go on without the
        // block, the run ends as Undecodable.
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + clipboard_block_header));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + clipboard_block_header;
}

void clipboard_png_free(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) {
        return;
    }
    // Steps back to the address malloc returned, which is the only one free accepts, and reads the
    // stored size so that the budget gets back exactly what was added for this block.
    auto* block = static_cast<unsigned char*>(pointer) - clipboard_block_header;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<ClipboardPngBudget*>(png_get_mem_ptr(png))->used -= size;
    std::free(block);
}

struct ClipboardMemoryInput {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

void clipboard_png_read(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<ClipboardMemoryInput*>(png_get_io_ptr(png));
    // The position never passes the size, so the subtraction cannot wrap. png_error does not
    // return, so the copy below runs only when enough input is left.
    if (length > input->size - input->position) {
        png_error(png, "truncated image");
    }
    std::memcpy(out, input->bytes + input->position, length);
    input->position += length;
}

// libpng requires an error handler that never returns. The jump lands at the setjmp in run_png
// once that has been reached; the message text is dropped.
[[noreturn]] void clipboard_png_fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
// Being set at all keeps libpng from printing warnings to stderr. Unlike a JPEG warning, a PNG
// warning does not fail the image.
void clipboard_png_warning(png_structp, png_const_charp) {}

enum class ClipboardRun { Decoded, Undecodable, TooLarge };

// The RGBA size of an image of these dimensions in `size`, judged with plain values only, so the
// frames that call setjmp hold nothing that needs destroying.
ClipboardRun clipboard_rgba_verdict(std::uint64_t width, std::uint64_t height, std::size_t& size) {
    if (width == 0 || height == 0) {
        return ClipboardRun::Undecodable;
    }
    // Sides of at most 2^32 each: the product fits 64 bits and is compared by division.
    if (width > std::numeric_limits<std::uint32_t>::max() ||
        height > std::numeric_limits<std::uint32_t>::max() || width * height > clipboard_image_limit / 4) {
        return ClipboardRun::TooLarge;
    }
    // 4000 by 3000 is 12,000,000 pixels, below the 13,107,200 that fit the limit, and gives
    // 48,000,000 bytes. The output is written only on this path.
    size = static_cast<std::size_t>(width * height * 4);
    return ClipboardRun::Decoded;
}

// The same verdict with its message attached, for the GIF and WebP paths, which have no setjmp
// frame and may hold strings.
std::expected<std::size_t, std::string> clipboard_rgba_size(std::uint64_t width, std::uint64_t height) {
    std::size_t size = 0;
    const ClipboardRun verdict = clipboard_rgba_verdict(width, height, size);
    if (verdict != ClipboardRun::Decoded) {
        return std::unexpected(std::string(verdict == ClipboardRun::TooLarge ? image_too_large_to_copy_text
                                                                             : image_not_decodable_text));
    }
    return size;
}

// The budget and the input are reached by libpng's callbacks through raw pointers, so this must
// stay in place until the read struct is destroyed.
struct ClipboardPngRun {
    ClipboardPngBudget budget;
    ClipboardMemoryInput input;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

ClipboardRun run_png(ClipboardPngRun& run, std::vector<std::uint8_t>& pixels, std::vector<png_bytep>& rows) {
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, clipboard_png_fail, clipboard_png_warning,
                                 &run.budget, clipboard_png_malloc, clipboard_png_free);
    if (png == nullptr) {
        return ClipboardRun::Undecodable;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ClipboardRun::Undecodable;
    }
    // Control comes back here when a libpng call below fails. The png and info pointers are not
    // changed between the setjmp and such a jump, so their values are still defined and can be
    // destroyed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ClipboardRun::Undecodable;
    }
    // No side limit of its own: the RGBA limit below is the one that counts.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Lets a single chunk use up to the whole budget in place of libpng's own default cap; the
    // counting allocator still has the last word.
    png_set_chunk_malloc_max(png, run.budget.limit);
    png_set_read_fn(png, &run.input, clipboard_png_read);
    png_read_info(png, info);
    run.width = png_get_image_width(png, info);
    run.height = png_get_image_height(png, info);
    std::size_t size = 0;
    if (const ClipboardRun verdict = clipboard_rgba_verdict(run.width, run.height, size);
        verdict != ClipboardRun::Decoded) {
        png_destroy_read_struct(&png, &info, nullptr);
        return verdict;
    }
    // From here the decoder gets only what the pixels leave. For 4000 by 3000 the limit drops to
    // 4,428,800 bytes, and a larger need makes allocation fail.
    run.budget.limit = clipboard_image_limit - size;
    // Brings the PNG colour types to 8-bit RGBA: palettes, low-bit grey and transparency chunks
    // are expanded, 16-bit samples cut to 8, grey turned into RGB, and an opaque alpha added where
    // there is none. The requests must come before png_read_update_info, which works out the
    // resulting row layout.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below lie exactly width * 4 bytes apart, so a longer row would run into the
    // next one and, at the last row, past the buffer.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(run.width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ClipboardRun::Undecodable;
    }
    pixels.resize(size);
    rows.resize(run.height);
    for (std::uint32_t row = 0; row < run.height; ++row) {
        rows[row] = pixels.data() + static_cast<std::size_t>(row) * run.width * 4;
    }
    // Needs the pointers to the full set of rows at once, since an interlaced image is filled in
    // over several passes.
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixel data still jumps to the failure
    // branch.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return ClipboardRun::Decoded;
}

// On failure the pixel vector, which may be partly written, is dropped along with the dimensions,
// so a caller never receives a half-decoded image.
std::expected<image::RgbaImage, std::string> image_of_run(ClipboardRun outcome, std::uint32_t width,
                                                          std::uint32_t height,
                                                          std::vector<std::uint8_t> pixels) {
    if (outcome == ClipboardRun::TooLarge) {
        return std::unexpected(std::string(image_too_large_to_copy_text));
    }
    if (outcome == ClipboardRun::Undecodable) {
        return clipboard_undecodable();
    }
    return image::RgbaImage{width, height, std::move(pixels)};
}

// ---- JPEG: libjpeg's own allowance, and any warning about the data counts as damage.

struct ClipboardJpegFailure {
    // Must stay the first member: libjpeg only knows a pointer to the manager, and
    // clipboard_jpeg_fail casts that pointer back to the whole struct to find the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Stands in for libjpeg's default error_exit, which would end the process.
[[noreturn]] void clipboard_jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ClipboardJpegFailure*>(info->err)->jump, 1);
}

void clipboard_jpeg_message(j_common_ptr info, int level) {
    // libjpeg passes -1 for a warning about corrupt data and 0 or more for trace messages, which
    // are ignored here.
    if (level < 0) {
        clipboard_jpeg_fail(info);
    }
}

struct ClipboardJpegRun {
    std::span<const std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

ClipboardRun run_jpeg(ClipboardJpegRun& run, std::vector<std::uint8_t>& pixels) {
    jpeg_decompress_struct info{};
    ClipboardJpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = clipboard_jpeg_fail;
    failure.manager.emit_message = clipboard_jpeg_message;
    // Set before jpeg_create_decompress because creation can already fail through error_exit. The
    // zeroed info then has no memory manager, and jpeg_destroy_decompress has nothing to release.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return ClipboardRun::Undecodable;
    }
    jpeg_create_decompress(&info);
    // Can only be set after creation, which is what provides info.mem.
    info.mem->max_memory_to_use = static_cast<long>(clipboard_image_limit);
    jpeg_mem_src(&info, run.bytes.data(), static_cast<unsigned long>(run.bytes.size()));
    // TRUE makes a stream that holds only tables and no image an error.
    jpeg_read_header(&info, TRUE);
    run.width = info.image_width;
    run.height = info.image_height;
    std::size_t size = 0;
    if (const ClipboardRun verdict = clipboard_rgba_verdict(run.width, run.height, size);
        verdict != ClipboardRun::Decoded) {
        jpeg_destroy_decompress(&info);
        return verdict;
    }
    info.mem->max_memory_to_use = static_cast<long>(clipboard_image_limit - size);
    // Has to follow jpeg_read_header, which fills in the default output space, and precede
    // jpeg_start_decompress. This libjpeg-turbo format writes an opaque alpha byte; a source it
    // cannot convert, such as CMYK, ends at the jump.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // The buffer was sized from the header's dimensions, so output of another shape would not fit
    // the row offsets below.
    if (info.output_width != run.width || info.output_height != run.height || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return ClipboardRun::Undecodable;
    }
    pixels.resize(size);
    // Each call writes one row in place and advances output_scanline. Input that ends early raises
    // a warning, which jumps out instead of letting libjpeg fill the remaining rows.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(info.output_scanline) * run.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return ClipboardRun::Decoded;
}

// ---- GIF: the first frame on a transparent canvas of the logical screen's size.

int clipboard_gif_read(GifFileType* gif, GifByteType* out, int length) {
    // Copies at most what is left; a count below the one asked for tells giflib that the data has
    // ended. A negative length counts as zero.
    auto* input = static_cast<ClipboardMemoryInput*>(gif->UserData);
    const std::size_t wanted = static_cast<std::size_t>(std::max(length, 0));
    const std::size_t given = std::min(wanted, input->size - input->position);
    std::memcpy(out, input->bytes + input->position, given);
    input->position += given;
    return static_cast<int>(given);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// The transparent colour index of the graphic control block before the first image, if any.
std::expected<int, std::string> gif_first_frame_transparency(GifFileType* gif) {
    // This value is -1, which no pixel index can equal, so without a control block no index is
    // treated as transparent.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            return clipboard_undecodable();
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            return transparent;
        }
        // Reaching the terminator before an image means there is no frame to show.
        if (record != EXTENSION_RECORD_TYPE) {
            return clipboard_undecodable();
        }
        int code = 0;
        GifByteType* extension = nullptr;
        if (DGifGetExtension(gif, &code, &extension) != GIF_OK) {
            return clipboard_undecodable();
        }
        // The first byte of an extension block is its length and the data follows it. A later
        // control block replaces an earlier one, and one that cannot be parsed leaves the index as
        // it was.
        if (code == GRAPHICS_EXT_FUNC_CODE && extension != nullptr) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK) {
                transparent = control.TransparentColor;
            }
        }
        // The remaining sub-blocks must be read through to the null that ends them, or the next
        // record type would be taken from the middle of the extension.
        while (extension != nullptr) {
            if (DGifGetExtensionNext(gif, &extension) != GIF_OK) {
                return clipboard_undecodable();
            }
        }
    }
}

// The rows of an interlaced frame in the order they are stored.
std::vector<int> gif_row_order(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int row = 0; row < height; ++row) {
            order.push_back(row);
        }
        return order;
    }
    // Four passes, each with its first row and step. For a height of 10 the stored order is 0, 8,
    // then 4, then 2, 6, then 1, 3, 5, 7, 9.
    constexpr std::array<int, 4> starts{0, 4, 2, 1};
    constexpr std::array<int, 4> steps{8, 8, 4, 2};
    for (std::size_t pass = 0; pass < starts.size(); ++pass) {
        for (int row = starts[pass]; row < height; row += steps[pass]) {
            order.push_back(row);
        }
    }
    return order;
}

// ---- WebP: a still image straight into the RGBA buffer; an animation's first frame through the
// animation decoder, whose two canvases must fit the allowance beside the RGBA form.

constexpr std::size_t webp_animation_canvases = 2;

std::expected<image::RgbaImage, std::string> decode_webp_animation(std::span<const std::uint8_t> bytes,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   std::size_t size) {
    // Passes only when three times the RGBA size fits the limit. 2000 by 2000 needs 32,000,000
    // bytes of canvas and has 36,428,800; 2400 by 2000 needs 38,400,000, has 33,228,800 and is
    // reported as undecodable, not as too large.
    if (size * webp_animation_canvases > clipboard_image_limit - size) {
        return clipboard_undecodable();
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return clipboard_undecodable();
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        return clipboard_undecodable();
    }
    WebPAnimInfo info{};
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // The canvas must match the dimensions that size was computed from, because size bytes are
    // copied out of the frame below.
    if (!WebPAnimDecoderGetInfo(decoder, &info) || info.canvas_width != width ||
        info.canvas_height != height || !WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        WebPAnimDecoderDelete(decoder);
        return clipboard_undecodable();
    }
    // The frame belongs to the decoder and goes away with it, so it is copied before the delete.
    image::RgbaImage decoded{width, height, std::vector<std::uint8_t>(frame, frame + size)};
    WebPAnimDecoderDelete(decoder);
    return decoded;
}

}  // namespace

std::expected<image::RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    ClipboardPngRun run;
    run.input = {bytes.data(), bytes.size(), 0};
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    const ClipboardRun outcome = run_png(run, pixels, rows);
    return image_of_run(outcome, run.width, run.height, std::move(pixels));
}

std::expected<image::RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
    ClipboardJpegRun run{bytes};
    std::vector<std::uint8_t> pixels;
    const ClipboardRun outcome = run_jpeg(run, pixels);
    return image_of_run(outcome, run.width, run.height, std::move(pixels));
}

std::expected<image::RgbaImage, std::string> decode_gif(std::span<const std::uint8_t> bytes) {
    // Declared before the handle so that it is destroyed after it; giflib keeps a pointer to this
    // cursor.
    ClipboardMemoryInput input{bytes.data(), bytes.size(), 0};
    int error = 0;
    GifHandle gif(DGifOpen(&input, clipboard_gif_read, &error));
    if (!gif) {
        return clipboard_undecodable();
    }
    // A negative side becomes 0 and is then refused as undecodable, where a direct cast would turn
    // it into a huge number.
    const auto size = clipboard_rgba_size(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                                          static_cast<std::uint64_t>(std::max(gif->SHeight, 0)));
    if (!size) {
        return std::unexpected(size.error());
    }
    const auto transparent = gif_first_frame_transparency(gif.get());
    if (!transparent) {
        return std::unexpected(transparent.error());
    }
    // Must directly follow the scan above, which stops just after consuming the image's record
    // type.
    if (DGifGetImageDesc(gif.get()) != GIF_OK) {
        return clipboard_undecodable();
    }
    const GifImageDesc& frame = gif->Image;
    // The frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    // A frame reaching beyond the screen would cost decoding work the canvas never shows.
    if (colours == nullptr || frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0 ||
        frame.Left + frame.Width > gif->SWidth || frame.Top + frame.Height > gif->SHeight) {
        return clipboard_undecodable();
    }
    const auto width = static_cast<std::uint32_t>(gif->SWidth);
    const auto height = static_cast<std::uint32_t>(gif->SHeight);
    // Zeroed pixels are fully transparent, which is what stays visible around a frame smaller than
    // the screen.
    std::vector<std::uint8_t> pixels(*size, 0);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (const int row : gif_row_order(frame.Height, frame.Interlace)) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) {
            return clipboard_undecodable();
        }
        // On a screen 100 wide, row 2 of a frame at left 10, top 5 starts at (7 * 100 + 10) * 4 =
        // 2840.
        std::uint8_t* out =
            pixels.data() +
            (static_cast<std::size_t>(frame.Top + row) * width + static_cast<std::size_t>(frame.Left)) * 4;
        for (const GifPixelType index : line) {
            // A transparent index, or one beyond the colour table, leaves the canvas pixel as it
            // is.
            if (index != *transparent && index < colours->ColorCount) {
                const GifColorType& colour = colours->Colors[index];
                out[0] = colour.Red;
                out[1] = colour.Green;
                out[2] = colour.Blue;
                out[3] = 0xFF;
            }
            out += 4;
        }
    }
    return image::RgbaImage{width, height, std::move(pixels)};
}

std::expected<image::RgbaImage, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return clipboard_undecodable();
    }
    const auto size = clipboard_rgba_size(static_cast<std::uint64_t>(std::max(features.width, 0)),
                                          static_cast<std::uint64_t>(std::max(features.height, 0)));
    if (!size) {
        return std::unexpected(size.error());
    }
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    if (features.has_animation) {
        return decode_webp_animation(bytes, width, height, *size);
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return clipboard_undecodable();
    }
    std::vector<std::uint8_t> pixels(*size);
    config.options.use_threads = 0;
    config.output.colorspace = MODE_RGBA;
    // libwebp writes straight into the vector, which stays the owner; WebPFreeDecBuffer does not
    // release memory marked as external.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    // Fits an int, since the size verdict holds width to at most 13,107,200 and the stride to
    // 52,428,800.
    config.output.u.RGBA.stride = static_cast<int>(width * 4);
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK || config.output.width != features.width ||
        config.output.height != features.height) {
        return clipboard_undecodable();
    }
    return image::RgbaImage{width, height, std::move(pixels)};
}

}  // namespace zuvo::app::relay::media::clipboard_decoders
