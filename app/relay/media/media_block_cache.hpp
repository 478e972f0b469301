#pragma once

#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "app/relay/media/media_spool.hpp"
#include "app/relay/media/relay_media_fetch.hpp"
#include "platform/async_once_cell.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::uint64_t media_block_bytes = 1'048'576;
inline constexpr std::size_t media_block_cache_entries = 32;

// One aligned 1 MiB block of a relay file as the relay sent it; never changes once made.
struct MediaBlock {
    // The local answer headers made from the relay's answer, its Content-Range included.
    MediaHeaders headers;
    std::string bytes;
    // Offset of the first byte in the file (index × 1 MiB) and the file's size as the relay said.
    std::uint64_t first = 0;
    std::uint64_t total = 0;
};

using MediaBlockCell = platform::AsyncOnceCell<std::shared_ptr<const MediaBlock>>;

// The process's recently used blocks: at most 32 entries by media URL and block index, the
// least recently used leaving first (a task that holds its cell keeps it meanwhile). Safe
// from any thread.
class MediaBlockCache {
public:
    // The cell of the block, now the most recently used; a new empty one when there is none.
    MediaBlockCell entry(const url::Url& url, std::uint64_t index);

private:
    struct Entry {
        std::string url;
        std::uint64_t index = 0;
        MediaBlockCell cell;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

// Where media bytes come from: the relay (through the identity and client), the cached
// blocks and the live spools.
struct MediaSources {
    MediaAccess access;
    MediaBlockCache* blocks = nullptr;
    MediaSpools* spools = nullptr;
};

// Bytes first to last (first <= last) of a relay file: from its live spool, from cached blocks,
// or from the relay, which is only ever asked for whole aligned blocks. Normally a 206 with
// "Content-Range: bytes first-end/total"; the relay's whole answer for anything but a video
// (200, uncached); a spool's answer when the relay sends a video whole. `size_cap` bounds only
// a spooled file.
platform::Task<std::expected<MediaAnswer, MediaStatus>> download_media_blocks(
    MediaSources sources, url::Url url, std::uint64_t first, std::uint64_t last, std::uint64_t size_cap);

}  // namespace zuvo::app::relay::media
