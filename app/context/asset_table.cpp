/*
 * Finds Brotli-compressed files by path in sorted tables and unpacks them on request. A file
 * lookup runs a binary search and hands the entry's bytes to the stream decoder, so each call
 * decodes again and returns a buffer the caller owns. A page's own hashes come from the same
 * search over a second table. Lookups change no state of the table.
 */
#include "app/context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace zuvo::app::context {
namespace {

constexpr std::size_t chunk_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Binary search on the path that `key` reads from an item. The items must be sorted by that path
// in byte order, or existing ones can be missed. The result points into the caller's data; null
// means no match.
template <typename Item, typename Key>
const Item* find_by_path(std::span<const Item> items, std::string_view path, Key key) {
    auto found =
        std::lower_bound(items.begin(), items.end(), path,
                         [&](const Item& item, std::string_view wanted) { return key(item) < wanted; });
    // The search stops at the first path not below the wanted one, which may be a neighbour: "/b"
    // among "/a" and "/c" lands on "/c".
    if (found == items.end() || key(*found) != path) {
        return nullptr;
    }
    return &*found;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> output;
    output.reserve(compressed.size());
    std::uint8_t chunk[chunk_size];
    std::size_t fed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = compressed.data();
    while (true) {
        // Refilled only once the decoder has used up the last piece: 5000 bytes are fed as 4096
        // and then 904.
        if (available_in == 0 && fed < compressed.size()) {
            available_in = std::min(chunk_size, compressed.size() - fed);
            next_in = compressed.data() + fed;
            fed += available_in;
        }
        std::size_t available_out = chunk_size;
        std::uint8_t* next_out = chunk;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder lowers available_out by what it wrote, so the difference is the filled part
        // of the chunk.
        output.insert(output.end(), chunk, chunk + (chunk_size - available_out));
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the data is not one stream.
                if (available_in > 0 || fed < compressed.size()) {
                    return std::nullopt;
                }
                return output;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (available_in == 0 && fed >= compressed.size()) {
                    return std::nullopt;  // the stream ended early
                }
                break;
            // The chunk is full and more output is waiting; the next turn offers the chunk again
            // from its start.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const HashSource> script_hashes,
                       std::span<const PageHashes> pages)
    : m_entries(entries), m_script_hashes(script_hashes), m_pages(pages) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get_asset(std::string_view path) const {
    const AssetEntry* entry =
        find_by_path(m_entries, path, [](const AssetEntry& item) { return item.asset_path; });
    if (entry == nullptr) {
        return std::nullopt;
    }
    return decompress_brotli(entry->compressed_data);
}

std::vector<HashSource> AssetTable::page_hashes_of(std::string_view page_path) const {
    std::vector<HashSource> hashes(m_script_hashes.begin(), m_script_hashes.end());
    const PageHashes* page =
        find_by_path(m_pages, page_path, [](const PageHashes& item) { return item.page_path; });
    if (page != nullptr) {
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    }
    return hashes;
}

}  // namespace zuvo::app::context
