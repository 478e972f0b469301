#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/relay/media/relay_media_fetch.hpp"
#include "platform/anonymous_file.hpp"
#include "platform/cancellation.hpp"
#include "platform/clock.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/latest_value_channel.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::uint64_t media_spool_size_cap = 524'288'000;
inline constexpr std::size_t media_spool_slots = 2;
inline constexpr std::chrono::seconds media_spool_idle_limit{60};
inline constexpr std::chrono::seconds media_spool_slot_wait{5};

// What a spool's task has published: bytes written so far, the whole file, or why it ended.
struct SpoolProgress {
    enum class Phase { Writing, Finished, Failed };
    Phase phase = Phase::Writing;
    // Written (Writing) or total (Finished) bytes.
    std::uint64_t bytes = 0;
    // Failed only: 413, 500, 502 or 503.
    MediaStatus status = 0;

    static SpoolProgress writing(std::uint64_t bytes) { return {Phase::Writing, bytes, 0}; }
    static SpoolProgress finished(std::uint64_t bytes) { return {Phase::Finished, bytes, 0}; }
    static SpoolProgress failed(MediaStatus status) { return {Phase::Failed, 0, status}; }
};

// When a spool was last read and how many reads are under way, for its idle end.
class SpoolTouch {
public:
    explicit SpoolTouch(platform::Clock& clock) : m_clock(clock), m_last_read(clock.now()) {}

    // Counts one read in progress until dropped; dropping it marks the spool as read now.
    class Reader {
    public:
        explicit Reader(std::shared_ptr<SpoolTouch> touch) : m_touch(std::move(touch)) {
            ++m_touch->m_readers;
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        ~Reader() {
            {
                const std::lock_guard lock(m_touch->m_mutex);
                m_touch->m_last_read = m_touch->m_clock.now();
            }
            --m_touch->m_readers;
        }

    private:
        std::shared_ptr<SpoolTouch> m_touch;
    };

    [[nodiscard]] std::uint64_t readers() const { return m_readers.load(); }
    [[nodiscard]] platform::Clock::time_point last_read() const {
        const std::lock_guard lock(m_mutex);
        return m_last_read;
    }

private:
    platform::Clock& m_clock;
    mutable std::mutex m_mutex;
    platform::Clock::time_point m_last_read;
    std::atomic<std::uint64_t> m_readers{0};
};

// The spool's temporary file with the slot it occupies: the slot is free again once the last
// holder of the file lets it go.
struct SpoolFile {
    platform::AnonymousFile file;
    platform::SemaphorePermit slot;
};

// One relay file sent whole, being written to a temporary file while ranges are read from it.
struct MediaSpool {
    std::optional<std::uint64_t> expected_length;
    MediaHeaders headers;
    std::shared_ptr<const SpoolFile> file;
    platform::LatestValueReceiver<SpoolProgress> progress;
    std::shared_ptr<SpoolTouch> touch;
    platform::CancelSignal cancel;
};

// The live spools of the process, found by media URL, at most two at a time: a newer spool
// pushes out the least recently used one. Safe from any thread; the spools' tasks share its
// registry, so they may outlive it.
class MediaSpools {
public:
    MediaSpools(platform::Clock& clock, platform::asio::thread_pool& blocking,
                std::size_t slots = media_spool_slots);

    // The live spool of the URL, now the most recently used; a failed one is dropped instead.
    std::shared_ptr<MediaSpool> find(const url::Url& url);

    // The spool of the URL for a relay's whole answer (200, body unread): found, or made with
    // its writing task started. 413 for a declared length over `size_cap`, 503 when no slot
    // came free within 5 seconds, 500 when the temporary file cannot be made.
    platform::Task<std::expected<std::shared_ptr<MediaSpool>, MediaStatus>> open(const url::Url& url,
                                                                                 RelayMediaAnswer answer,
                                                                                 std::uint64_t size_cap);

    // Bytes first to last (first <= last) as a 206 as soon as they are written: 416 at or past
    // the end, the spool's failure status, 503 when it ended before the bytes were there, 500
    // when the file cannot be read.
    platform::Task<std::expected<MediaAnswer, MediaStatus>> read(std::shared_ptr<MediaSpool> spool,
                                                                 std::uint64_t first, std::uint64_t last);

    struct Registry;

private:
    std::shared_ptr<Registry> m_registry;
    platform::Clock& m_clock;
    platform::asio::thread_pool& m_blocking;
    platform::CountingSemaphore m_creation{1};
    platform::CountingSemaphore m_slots;
};

}  // namespace zuvo::app::relay::media
