/*
 * Decodes a PNG or JPEG icon from memory to the end, to learn whether it is intact and how large
 * it is; the pixels are thrown away. Both libraries report errors through callbacks that must not
 * return, so each decoder sets a jump point, and its callbacks jump back there to free everything
 * and return an empty result. Side limits are applied before the row buffers are allocated.
 */
#include "plugin-manager/lib/icon_decoding.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace zuvo::plugin_manager {
namespace {

// Every allocation of the PNG decoder is counted against the budget; a size header in front of
// each block tells the free function how much comes back.
struct PngBudget {
    std::size_t used = 0;
};

// Has room for the stored size, and keeps the 16-byte alignment of the pointer handed to libpng.
constexpr std::size_t block_header = 16;

png_voidp budget_malloc(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<PngBudget*>(png_get_mem_ptr(png));
    // Testing size alone first keeps the sum from wrapping, since used never exceeds the limit.
    if (size > icon_decoder_memory_limit || budget->used + size > icon_decoder_memory_limit) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + block_header));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + block_header;
}

void budget_free(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - block_header;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<PngBudget*>(png_get_mem_ptr(png))->used -= size;
    std::free(block);
}

struct MemoryInput {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    // position never passes size, so the subtraction cannot wrap. With 10 bytes and position 8, a
    // request for 4 exceeds the 2 left. png_error does not return, so the copy is not reached.
    if (length > input->size - input->position) {
        png_error(png, "truncated image");
    }
    std::memcpy(out, input->bytes + input->position, length);
    input->position += length;
}

void png_fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_ignore_warning(png_structp, png_const_charp) {}

// manager must stay the first field: jpeg_fail casts the library's pointer to it back to the whole
// struct.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// Warnings mark corrupt or truncated data that the decoder would paper over: they fail too.
void jpeg_message(j_common_ptr info, int level) {
    // Negative levels are warnings; trace messages have level 0 or higher and are dropped.
    if (level < 0) {
        jpeg_fail(info);
    }
}

}  // namespace

DecodedSize decode_png_fully(const std::uint8_t* bytes, std::size_t size) {
    PngBudget budget;
    MemoryInput input{bytes, size, 0};
    DecodedSize result;
    // Volatile because row is set after setjmp; otherwise its value would be indeterminate after a
    // jump, and the cleanup could not rely on it.
    png_bytep volatile row = nullptr;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning,
                                               &budget, budget_malloc, budget_free);
    if (png == nullptr) {
        return result;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (row != nullptr) {
            png_free(png, row);
        }
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return DecodedSize{};
    }
    // A larger image now fails inside png_read_info.
    png_set_user_limits(png, icon_side_limit, icon_side_limit);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, icon_decoder_memory_limit);
    png_set_read_fn(png, &input, read_from_memory);
    png_read_info(png, info);
    // Gives 7 for an interlaced image and 1 otherwise; each pass must read all rows.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 line = 0; line < height; ++line) {
            png_read_row(png, row, nullptr);
        }
    }
    // Reads on to the end chunk, so damage after the pixel data fails as well.
    png_read_end(png, nullptr);
    png_free(png, row);
    row = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    result.decoded = true;
    result.width = width;
    result.height = height;
    return result;
}

DecodedSize decode_jpeg_fully(const std::uint8_t* bytes, std::size_t size) {
    jpeg_decompress_struct info;
    JpegFailure failure;
    DecodedSize result;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_message;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return DecodedSize{};
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(icon_decoder_memory_limit);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The header alone gives the size, so an oversized image is turned away before decompression
    // starts.
    if (info.image_width > icon_side_limit || info.image_height > icon_side_limit) {
        jpeg_destroy_decompress(&info);
        return result;
    }
    jpeg_start_decompress(&info);
    const auto stride =
        static_cast<JDIMENSION>(info.output_width * static_cast<JDIMENSION>(info.output_components));
    // The row belongs to the decoder's image pool, so destroying the decoder frees it on the
    // failure path too.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, stride, 1);
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, row, 1);
    }
    jpeg_finish_decompress(&info);
    result.decoded = true;
    result.width = info.image_width;
    result.height = info.image_height;
    jpeg_destroy_decompress(&info);
    return result;
}

}  // namespace zuvo::plugin_manager
