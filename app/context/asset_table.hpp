#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::app::context {

enum class HashKind { Script, Style };

// One source of a content-security policy, such as "'sha256-…='".
struct HashSource {
    HashKind hash_kind = HashKind::Script;
    std::string_view source;
};

struct AssetEntry {
    std::string_view asset_path;
    std::span<const std::uint8_t> compressed_data;
};

struct PageHashes {
    std::string_view page_path;
    std::span<const HashSource> hashes;
};

// The interface's files, each kept as one Brotli stream under its exact path, with the hashes
// that a page's policy must admit. The table only views its data; the data outlives it.
class AssetTable {
public:
    // `entries` and `pages` must be sorted by path (byte order), as the packer writes them.
    AssetTable(std::span<const AssetEntry> entries, std::span<const HashSource> script_hashes,
               std::span<const PageHashes> pages);

    // The entry whose path equals `path` byte for byte, decompressed anew; nothing when no entry
    // has that path or its data is not a whole Brotli stream.
    std::optional<std::vector<std::uint8_t>> get_asset(std::string_view path) const;
    std::span<const AssetEntry> list_assets() const { return m_entries; }
    // The script hashes followed by the page's own hashes (the script hashes alone for a path
    // that is not a page).
    std::vector<HashSource> page_hashes_of(std::string_view page_path) const;

private:
    std::span<const AssetEntry> m_entries;
    std::span<const HashSource> m_script_hashes;
    std::span<const PageHashes> m_pages;
};

// Decodes one whole Brotli stream; nothing when it is damaged or ends early.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed);

// The table built into the program from the interface folder.
const AssetTable& embedded_asset_table();

}  // namespace zuvo::app::context
