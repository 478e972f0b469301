/*
 * Answers a byte range of a relay file by walking the aligned blocks it touches and joining their
 * parts. A live spool of the URL is used first; otherwise each block comes from its cache cell,
 * which is filled from the relay when empty. A fill that yields no block reports a detour through
 * the error side, and that detour then decides the whole answer, whatever was joined before it.
 * The cache's lock covers the lookup of a cell, not the fetch.
 */
#include "app/relay/media/media_block_cache.hpp"

#include <variant>

#include "core/media/media_content_range.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::app::relay::media {

namespace {

constexpr MediaStatus block_range_unsatisfiable = 416;
constexpr MediaStatus block_mismatch = 502;

// How a filler ends when it does not fill its cell: a status, the relay's whole answer, or
// the spool the relay's whole video went to.
using BlockDetour = std::variant<MediaStatus, MediaAnswer, std::shared_ptr<MediaSpool>>;

bool is_content_range_name(std::string_view name) {
    return text::equals_ignoring_ascii_case(name, "content-range");
}

// The block's answer must be exactly the block asked for: its Content-Range starting at the
// block, ending where the block or the file ends, and matching the bytes sent.
std::optional<MediaBlock> block_of(MediaAnswer answer, std::uint64_t start) {
    // When the header occurs more than once, the last one counts.
    std::optional<std::string_view> stated;
    for (const platform::net::HttpHeader& header : answer.headers) {
        if (is_content_range_name(header.name)) {
            stated = header.value;
        }
    }
    if (!stated) {
        return std::nullopt;
    }
    const auto range = zuvo::media::parse_media_content_range(*stated);
    // For start 1048576 and total 1500000, last must be 1499999 and the body 451424 bytes long.
    // Testing first against total before the subtraction also refuses a total of 0, which would
    // wrap around.
    if (!range || range->first != start || range->first >= range->total ||
        range->last != std::min(range->total, start + media_block_bytes) - 1 ||
        answer.body.size() != range->last - range->first + 1) {
        return std::nullopt;
    }
    // The headers may move only now: `stated` is a view into them and has been parsed.
    return MediaBlock{std::move(answer.headers), std::move(answer.body), range->first, range->total};
}

platform::Task<std::expected<std::shared_ptr<const MediaBlock>, BlockDetour>> fill_media_block(
    MediaSources sources, url::Url url, std::uint64_t start, std::uint64_t size_cap) {
    // Asks for a full block even where the file may end sooner: start 1048576 gives
    // "bytes=1048576-2097151".
    const std::string range =
        "bytes=" + std::to_string(start) + "-" + std::to_string(start + media_block_bytes - 1);
    auto fetching = fetch_relay_media(sources.access, url, range);
    auto answer = co_await std::move(fetching);
    if (!answer) {
        co_return std::unexpected(BlockDetour(answer.error()));
    }
    const platform::net::HttpResponseHead& head = (*answer)->head();
    // A 200 means the relay sent the file whole instead of the range. A video then goes to a spool
    // rather than being read into one string here.
    if (head.status == 200 && media_response_type(head).mime_type.starts_with("video/")) {
        auto opening = sources.spools->open(url, std::move(*answer), size_cap);
        auto spool = co_await std::move(opening);
        if (!spool) {
            co_return std::unexpected(BlockDetour(spool.error()));
        }
        co_return std::unexpected(BlockDetour(std::move(*spool)));
    }
    auto reading = read_media_answer(**answer, whole_media_answer_cap);
    auto local = co_await std::move(reading);
    if (!local) {
        co_return std::unexpected(BlockDetour(local.error()));
    }
    // Handed over as an error value because it is not a block, though the caller returns it as a
    // successful answer.
    if (local->status == 200) {
        co_return std::unexpected(BlockDetour(std::move(*local)));
    }
    auto block = block_of(std::move(*local), start);
    if (!block) {
        co_return std::unexpected(BlockDetour(block_mismatch));
    }
    co_return std::make_shared<const MediaBlock>(std::move(*block));
}

}  // namespace

MediaBlockCell MediaBlockCache::entry(const url::Url& url, std::uint64_t index) {
    std::string key = url.href();
    const std::lock_guard lock(m_mutex);
    for (auto found = m_entries.begin(); found != m_entries.end(); ++found) {
        if (found->index == index && found->url == key) {
            // Moves the node to the back, the most recently used end, without copying the entry.
            m_entries.splice(m_entries.end(), m_entries, found);
            return m_entries.back().cell;
        }
    }
    m_entries.push_back({std::move(key), index, {}});
    MediaBlockCell cell = m_entries.back().cell;
    // The new entry sits at the back, so the one dropped from the front is never the one just
    // added.
    if (m_entries.size() > media_block_cache_entries) {
        m_entries.pop_front();
    }
    return cell;
}

platform::Task<std::expected<MediaAnswer, MediaStatus>> download_media_blocks(
    MediaSources sources, url::Url url, std::uint64_t first, std::uint64_t last, std::uint64_t size_cap) {
    if (auto spool = sources.spools->find(url)) {
        auto reading = sources.spools->read(std::move(spool), first, last);
        co_return co_await std::move(reading);
    }
    std::string output;
    std::uint64_t position = first;
    std::shared_ptr<const MediaBlock> first_block;
    std::uint64_t end = 0;
    for (;;) {
        // The shift by 20 is a division by media_block_bytes (1048576) and must change together
        // with it.
        const std::uint64_t index = position >> 20;
        const MediaBlockCell cell = sources.blocks->entry(url, index);
        std::shared_ptr<const MediaBlock> block;
        if (auto cached = cell.get()) {
            block = std::move(*cached);
        } else {
            // fill_media_block takes the sources and URL by value, so its task has its own copies.
            auto filling = cell.get_or_fill<BlockDetour>([&sources, &url, index, size_cap] {
                return fill_media_block(sources, url, index * media_block_bytes, size_cap);
            });
            auto filled = co_await std::move(filling);
            if (!filled) {
                BlockDetour& detour = filled.error();
                if (auto* status = std::get_if<MediaStatus>(&detour)) {
                    co_return std::unexpected(*status);
                }
                if (auto* whole = std::get_if<MediaAnswer>(&detour)) {
                    co_return std::move(*whole);
                }
                // Reads from `first`, not `position`: bytes already joined from earlier blocks are
                // dropped with `output`.
                co_return co_await sources.spools->read(std::get<std::shared_ptr<MediaSpool>>(detour), first,
                                                        last);
            }
            block = std::move(*filled);
        }
        if (block->total == 0) {
            co_return std::unexpected(block_range_unsatisfiable);
        }
        // Clamps to the file: with total 1500000, last 2000000 becomes 1499999. A request starting
        // at 1600000 then has its end before its position and gets 416.
        end = std::min(block->total - 1, last);
        if (end < position) {
            co_return std::unexpected(block_range_unsatisfiable);
        }
        // For bytes 1000000 to 1100000 of a 3000000-byte file, block 0 gives 48576 bytes up to
        // 1048576, then block 1 gives 51425 up to 1100001, together 100001.
        const std::uint64_t block_end = block->first + block->bytes.size();
        const std::uint64_t stop = std::min(block_end, end + 1);
        // Keeps the unsigned subtractions below from wrapping and makes every round append at
        // least one byte, so the loop moves forward.
        if (position < block->first || position >= stop) {
            co_return std::unexpected(block_mismatch);
        }
        if (!first_block) {
            output.reserve(static_cast<std::size_t>(end - first + 1));
            first_block = block;
        }
        output.append(block->bytes, static_cast<std::size_t>(position - block->first),
                      static_cast<std::size_t>(stop - position));
        position = stop;
        if (end < block_end) {
            break;
        }
    }
    MediaAnswer answer{206, {}, std::move(output)};
    // The first block's Content-Range describes that block, so it is left out and one for the
    // joined bytes is added below.
    for (const platform::net::HttpHeader& header : first_block->headers) {
        if (!is_content_range_name(header.name)) {
            answer.headers.push_back(header);
        }
    }
    answer.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) +
                                                   "/" + std::to_string(first_block->total)});
    co_return answer;
}

}  // namespace zuvo::app::relay::media
