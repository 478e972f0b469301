/*
 * Keeps a relay's whole answer in a temporary file, so that byte ranges can be served while the
 * rest still arrives. Opening a spool registers it by URL and starts a detached task, which copies
 * the body and publishes its progress over a latest-value channel. Reads wait on that channel
 * until their bytes are in the file, then read them on the blocking pool. The task ends on a
 * failure, when pushed out or when idle, and then takes its spool off the registry. The registry's
 * list is shared by callers and tasks under one mutex.
 */
#include "app/relay/media/media_spool.hpp"

#include <span>

namespace zuvo::app::relay::media {

namespace {

// Body bytes gathered before one write. Readers learn of new bytes only after a write, so a larger
// batch means fewer trips to the pool but longer waits.
constexpr std::size_t spool_batch_bytes = 1'048'576;
constexpr MediaStatus spool_too_large = 413;
constexpr MediaStatus spool_range_unsatisfiable = 416;
constexpr MediaStatus spool_storage_failed = 500;
// Used both for a body that breaks off and for one whose length differs from the declared one.
constexpr MediaStatus spool_body_failed = 502;
constexpr MediaStatus spool_unavailable = 503;

// A view without a copy: the text must stay alive and unchanged while the bytes are in use.
std::span<const std::byte> bytes_of(const std::string& text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace

struct MediaSpools::Registry {
    std::mutex mutex;
    // From least to most recently used; keyed by the media URL's full text.
    std::list<std::pair<std::string, std::shared_ptr<MediaSpool>>> entries;

    std::shared_ptr<MediaSpool> find(const std::string& key) {
        const std::lock_guard lock(mutex);
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (entry->first != key) {
                continue;
            }
            std::shared_ptr<MediaSpool> spool = entry->second;
            // Taking the entry out and adding it again at the back is what keeps the list in order
            // of use. A failed spool is not put back, so the next open for its URL starts afresh.
            entries.erase(entry);
            if (spool->progress.current().phase == SpoolProgress::Phase::Failed) {
                return nullptr;
            }
            entries.emplace_back(key, spool);
            return spool;
        }
        return nullptr;
    }

    // Matches by the touch and not by the URL, because a newer spool may already stand under the
    // same URL when an older task ends. Does nothing if the spool was already taken out.
    void forget(const SpoolTouch* touch) {
        const std::lock_guard lock(mutex);
        entries.remove_if([touch](const auto& entry) { return entry.second->touch.get() == touch; });
    }

    std::shared_ptr<MediaSpool> take_least_recent() {
        const std::lock_guard lock(mutex);
        if (entries.empty()) {
            return nullptr;
        }
        std::shared_ptr<MediaSpool> spool = std::move(entries.front().second);
        entries.pop_front();
        return spool;
    }

    // Does not look for an entry with the same key; open() rules that out by searching again while
    // it holds the creation permit.
    void add(std::string key, std::shared_ptr<MediaSpool> spool) {
        const std::lock_guard lock(mutex);
        entries.emplace_back(std::move(key), std::move(spool));
    }
};

namespace {

// What the spool's task owns while it runs; readers share the file and the touch.
struct SpoolWriting {
    std::shared_ptr<MediaSpools::Registry> registry;
    RelayMediaAnswer answer;
    std::uint64_t size_cap = 0;
    platform::LatestValueSender<SpoolProgress> progress;
    std::shared_ptr<const SpoolFile> file;
    std::shared_ptr<SpoolTouch> touch;
    platform::CancelSignal cancel;
    std::optional<std::uint64_t> expected_length;
    platform::Clock* clock = nullptr;
    platform::asio::thread_pool* blocking = nullptr;
};

// Copies the body into the file in batches of at least 1 MiB (the last may be shorter),
// publishing the count written after each.
platform::Task<SpoolProgress> write_media_spool(SpoolWriting& writing) {
    std::uint64_t written = 0;
    std::string buffer;
    buffer.reserve(spool_batch_bytes);
    for (;;) {
        auto chunk = co_await writing.answer->next_chunk();
        if (!chunk) {
            co_return SpoolProgress::failed(spool_body_failed);
        }
        const bool ended = !chunk->has_value();
        if (!ended) {
            // Counts the bytes still in the buffer too, so the cap also holds for a body that
            // declared no length. With a cap of 1000, 600 written and 300 buffered, a chunk of 101
            // bytes fails and one of 100 passes.
            if (written + buffer.size() + (*chunk)->size() > writing.size_cap) {
                co_return SpoolProgress::failed(spool_too_large);
            }
            buffer.append(**chunk);
        }
        // An empty buffer at the end needs no write: either the last batch was just stored or the
        // body had no bytes at all.
        if (buffer.size() >= spool_batch_bytes || (ended && !buffer.empty())) {
            bool stored = false;
            try {
                auto storing =
                    platform::run_blocking(*writing.blocking, [&file = *writing.file, &buffer, written] {
                        return file.file.write_at(written, bytes_of(buffer)).has_value();
                    });
                stored = co_await std::move(storing);
            } catch (const std::exception&) {
                stored = false;
            }
            if (!stored) {
                co_return SpoolProgress::failed(spool_storage_failed);
            }
            written += buffer.size();
            buffer.clear();
            // Sent only after the write succeeded, since readers take this count as leave to read
            // the file up to it.
            writing.progress.send(SpoolProgress::writing(written));
        }
        if (ended) {
            co_return SpoolProgress::finished(written);
        }
    }
}

// Ends once nobody has read the spool for a minute.
platform::Task<void> await_spool_idle(std::shared_ptr<SpoolTouch> touch, platform::Clock& clock) {
    for (;;) {
        // With a read under way there is no deadline to work out yet, so look again after one full
        // limit.
        if (touch->readers() > 0) {
            co_await clock.wait_for(media_spool_idle_limit);
            continue;
        }
        // Worked out anew on each pass: a spool last read at second 10 is checked at 70, and if a
        // read ended at 40 meanwhile, the wait goes on until 100.
        const platform::Clock::time_point deadline = touch->last_read() + media_spool_idle_limit;
        if (clock.now() >= deadline) {
            co_return;
        }
        co_await clock.wait_until(deadline);
    }
}

platform::Task<void> run_media_spool(SpoolWriting writing) {
    using namespace platform::asio::experimental::awaitable_operators;
    try {
        auto copying = write_media_spool(writing);
        auto cancelled = writing.cancel.wait();
        auto idle = await_spool_idle(writing.touch, *writing.clock);
        // The first of the three to end decides and the others are cancelled. Index 0 is the copy;
        // the other two mean the spool was pushed out or left unread before the file was complete.
        auto outcome = co_await (std::move(copying) || std::move(cancelled) || std::move(idle));
        if (outcome.index() != 0) {
            writing.progress.send(SpoolProgress::failed(spool_unavailable));
        } else if (const SpoolProgress end = std::get<0>(outcome);
                   end.phase == SpoolProgress::Phase::Failed) {
            // A body that ended early can look like a normal end, so the count is compared with
            // the declared length before the file is called finished: 900 bytes of a declared 1000
            // become a 502.
            writing.progress.send(end);
        } else if (writing.expected_length && *writing.expected_length != end.bytes) {
            writing.progress.send(SpoolProgress::failed(spool_body_failed));
        } else {
            writing.progress.send(end);
            // The relay's answer is done with; only the file stays until the spool ends.
            writing.answer.reset();
            auto pushed_out = writing.cancel.wait();
            auto unread = await_spool_idle(writing.touch, *writing.clock);
            co_await (std::move(pushed_out) || std::move(unread));
        }
    } catch (const std::exception&) {
        writing.progress.send(SpoolProgress::failed(spool_storage_failed));
    }
    // Reached after a caught exception as well. Without it the registry would go on holding the
    // file, and with it the slot.
    writing.registry->forget(writing.touch.get());
}

}  // namespace

MediaSpools::MediaSpools(platform::Clock& clock, platform::asio::thread_pool& blocking, std::size_t slots)
    : m_registry(std::make_shared<Registry>()), m_clock(clock), m_blocking(blocking), m_slots(slots) {}

std::shared_ptr<MediaSpool> MediaSpools::find(const url::Url& url) {
    return m_registry->find(url.href());
}

platform::Task<std::expected<std::shared_ptr<MediaSpool>, MediaStatus>> MediaSpools::open(
    const url::Url& url, RelayMediaAnswer answer, std::uint64_t size_cap) {
    // Refuses by the declared length before any slot or file is taken; without a declared length
    // the writing task enforces the cap.
    const std::optional<std::uint64_t> declared = answer->head().content_length;
    if (declared && *declared > size_cap) {
        co_return std::unexpected(spool_too_large);
    }
    const std::string key = url.href();
    if (auto found = m_registry->find(key)) {
        co_return found;
    }
    // One spool is made at a time, so two requests for one new video make one spool.
    const platform::SemaphorePermit creating = co_await m_creation.take();
    // Another request may have made the spool while this one waited for the permit. The answer
    // passed in is then dropped unread.
    if (auto found = m_registry->find(key)) {
        co_return found;
    }
    std::optional<platform::SemaphorePermit> slot = m_slots.try_take();
    if (!slot) {
        // Cancelling only asks the older task to end. Its slot comes back once the registry, the
        // task and any reader have let go of the file, hence the wait below. With nothing left to
        // push out, the wait alone has to do.
        if (auto pushed_out = m_registry->take_least_recent()) {
            pushed_out->cancel.cancel();
        }
        slot = co_await m_slots.take_within(m_clock, media_spool_slot_wait);
        if (!slot) {
            co_return std::unexpected(spool_unavailable);
        }
    }
    auto file = platform::AnonymousFile::create();
    if (!file) {
        co_return std::unexpected(spool_storage_failed);
    }
    // Has to be read before the answer is moved into the writing task.
    const zuvo::media::MediaResponseType type = media_response_type(answer->head());
    auto spool_file = std::make_shared<const SpoolFile>(SpoolFile{std::move(*file), std::move(*slot)});
    auto [sender, receiver] = platform::make_latest_value_channel(SpoolProgress::writing(0));
    auto touch = std::make_shared<SpoolTouch>(m_clock);
    const platform::CancelSignal cancel;
    auto spool = std::make_shared<MediaSpool>(MediaSpool{
        declared, local_media_response_headers(type.mime_type, false), spool_file, receiver, touch, cancel});
    // Registered before the task starts, so that the task's own forget() cannot run ahead of the
    // entry.
    m_registry->add(key, spool);
    // The clock and the pool are passed as plain pointers, so both must outlive the detached task.
    SpoolWriting writing{m_registry, std::move(answer), size_cap, std::move(sender), spool_file, touch,
                         cancel,     declared,          &m_clock, &m_blocking};
    const auto executor = co_await platform::asio::this_coro::executor;
    // The strand keeps the copy, the cancel wait and the idle wait of one spool from running at
    // the same time on a pool of threads. Detached, the task lives on after the request that
    // opened it.
    platform::asio::co_spawn(platform::asio::make_strand(executor), run_media_spool(std::move(writing)),
                             platform::asio::detached);
    co_return spool;
}

platform::Task<std::expected<MediaAnswer, MediaStatus>> MediaSpools::read(std::shared_ptr<MediaSpool> spool,
                                                                          std::uint64_t first,
                                                                          std::uint64_t last) {
    const std::optional<std::uint64_t> expected = spool->expected_length;
    // Also turns away a declared length of 0, so the subtraction in the wait below cannot wrap.
    if (expected && first >= *expected) {
        co_return std::unexpected(spool_range_unsatisfiable);
    }
    const SpoolTouch::Reader reading(spool->touch);
    auto waiting = spool->progress.wait_until([expected, last](const SpoolProgress& progress) {
        if (progress.phase != SpoolProgress::Phase::Writing) {
            return true;
        }
        // For a declared 1000 bytes and a last of 4999 this waits for 1000 written bytes, for a
        // last of 99 only for 100. Without a declared length it waits for the end, as the total is
        // needed for Content-Range.
        return expected.has_value() && progress.bytes > std::min(*expected - 1, last);
    });
    const std::optional<SpoolProgress> progress = co_await std::move(waiting);
    if (!progress) {
        co_return std::unexpected(spool_unavailable);
    }
    if (progress->phase == SpoolProgress::Phase::Failed) {
        co_return std::unexpected(progress->status);
    }
    // A wait that ends while still writing implies a declared length, so the dereference is valid.
    const std::uint64_t total =
        progress->phase == SpoolProgress::Phase::Writing ? *expected : progress->bytes;
    // Needed for spools without a declared length, whose total is known only now; it also covers
    // an empty file.
    if (first >= total) {
        co_return std::unexpected(spool_range_unsatisfiable);
    }
    // A last past the end is cut: first 900 and last 4999 of 1000 bytes give end 999 and a body of
    // 100 bytes.
    const std::uint64_t end = std::min(total - 1, last);
    std::string body(static_cast<std::size_t>(end - first + 1), '\0');
    bool read = false;
    try {
        auto reading_file = platform::run_blocking(m_blocking, [&file = *spool->file, &body, first] {
            return file.file.read_at(first, std::as_writable_bytes(std::span<char>(body.data(), body.size())))
                .has_value();
        });
        read = co_await std::move(reading_file);
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        co_return std::unexpected(spool_storage_failed);
    }
    MediaAnswer answer{206, spool->headers, std::move(body)};
    answer.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) +
                                                   "/" + std::to_string(total)});
    co_return answer;
}

}  // namespace zuvo::app::relay::media
