/*
 * Receives uploads chunk by chunk into spool folders and hands each finished one over with its
 * SHA-256. A begin takes a slot, registers the id and creates the file; chunk writes append and
 * hash in order; a take moves the result out. A cancel, a refused chunk, a discard, the idle sweep
 * or a clear drops the intake instead. Intakes are shared by pointer, so one can leave the map
 * while a chunk write still holds it, and its state must be checked again under its own lock.
 */
#include "app/relay/media/upload_spools.hpp"

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "app/records/fixed_failure_texts.hpp"
#include "app/relay/media/upload_texts.hpp"
#include "core/failure.hpp"
#include "core/text/hex.hpp"
#include "core/text/transfer_id.hpp"
#include "platform/clock.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::relay::media {

namespace {

using records::spool_storage_unavailable_text;

std::string hex_of(const crypto::Digest& digest) {
    return text::hex_encode(digest);
}

}  // namespace

Spools::Spools(std::expected<std::filesystem::path, std::string> root,
               std::shared_ptr<const platform::Clock> clock)
    : m_root(std::move(root)), m_clock(std::move(clock)) {}

Spools::~Spools() = default;

void Spools::adopt_ownership(SpoolOwnership ownership) {
    std::lock_guard lock(m_ownership_mutex);
    m_ownership.emplace(std::move(ownership));
}

std::optional<std::filesystem::path> Spools::instance_folder() const {
    std::lock_guard lock(m_ownership_mutex);
    if (!m_ownership) {
        return std::nullopt;
    }
    return m_ownership->folder.path();
}

// A failed sweep is not remembered, so the next begin tries again, while a missing root is
// answered with its stored text. The lock is held through the sweep so that two first begins
// cannot both prepare a folder.
std::expected<std::filesystem::path, std::string> Spools::prepared_instance_folder() {
    std::lock_guard lock(m_ownership_mutex);
    if (!m_ownership) {
        if (!m_root) {
            return std::unexpected(m_root.error());
        }
        auto ownership = sweep_orphan_spools(*m_root);
        if (!ownership) {
            return failure(spool_storage_unavailable_text);
        }
        m_ownership.emplace(std::move(*ownership));
    }
    return m_ownership->folder.path();
}

std::expected<void, std::string> Spools::begin_upload_intake(Uploads& registry, std::string_view id,
                                                             std::uint64_t size) {
    if (!text::is_transfer_id(id)) {
        return failure(invalid_upload_id_text);
    }
    if (size == 0 || size > largest_upload) {
        return failure(upload_limit_text);
    }
    // The permit stays in a local until the intake takes it, so each refusal below gives the slot
    // back. Completed spools keep theirs, so they count against the four as well.
    auto slot = m_slots.try_take();
    if (!slot) {
        return failure(uploads_busy_text);
    }
    auto instance = prepared_instance_folder();
    if (!instance) {
        return std::unexpected(std::move(instance.error()));
    }
    auto intake = std::make_shared<UploadIntake>();
    std::optional<platform::CancelReceiver> cancel;
    {
        std::lock_guard lock(m_intakes_mutex);
        // Checked before the registry is asked, so a duplicate begin leaves the registry as it
        // was.
        if (m_intakes.contains(std::string(id))) {
            return failure(upload_in_progress_text);
        }
        auto registered = registry.begin(id);
        if (auto* refusal = std::get_if<std::string>(&registered)) {
            return std::unexpected(std::move(*refusal));
        }
        if (std::holds_alternative<AlreadyCancelled>(registered)) {
            return failure(upload_cancelled_text);
        }
        cancel.emplace(std::get<platform::CancelReceiver>(std::move(registered)));
        // The still empty intake enters the map under the same lock as the registration, so a
        // cancel finds both or neither. The slower disk work follows without the map's lock.
        m_intakes.emplace(std::string(id), intake);
    }
    auto created = upload_spool_create_source(*intake, *instance, size, std::move(*slot), std::move(*cancel),
                                              m_clock->now());
    if (!created) {
        std::lock_guard lock(m_intakes_mutex);
        // While the file was being created, a cancel may have removed this intake and a new begin
        // may have reused the id. Comparing the pointers keeps this failure from finishing the
        // newer upload.
        if (const auto entry = m_intakes.find(std::string(id));
            entry != m_intakes.end() && entry->second == intake) {
            registry.finish(id);
            m_intakes.erase(entry);
        }
        return created;
    }
    return {};
}

std::expected<void, std::string> upload_spool_create_source(UploadIntake& intake,
                                                            const std::filesystem::path& instance_folder,
                                                            std::uint64_t size,
                                                            platform::SemaphorePermit slot,
                                                            platform::CancelReceiver cancel,
                                                            std::chrono::steady_clock::time_point now) {
    // Held until the state is filled, so a chunk write that comes for this intake meanwhile waits
    // for the file.
    std::lock_guard lock(intake.mutex);
    auto created = platform::create_folder_with_random_name(instance_folder, spool_folder_prefix,
                                                            spool_folder_random_characters);
    if (!created) {
        return failure(spool_storage_unavailable_text);
    }
    // From here a failed return removes the folder. The file is declared later and so is closed
    // first.
    OwnedFolder folder(std::move(*created));
    auto file = platform::create_private_file(folder.path() / spool_source_name);
    if (!file) {
        return failure(spool_storage_unavailable_text);
    }
    // A cancel may have come during the disk work; looking again here keeps a cancelled upload
    // from being opened.
    if (cancel.has_fired()) {
        return failure(upload_cancelled_text);
    }
    intake.state.emplace(UploadIntakeState{
        .slot = std::move(slot),
        .folder = std::move(folder),
        .size = size,
        .last_activity = now,
        .file = std::move(*file),
        .hasher = crypto::Sha256Stream(),
        .written = 0,
        .cancel = std::move(cancel),
    });
    return {};
}

// The caller must hold the intake's lock. The state goes before the map's lock is taken, so
// closing the file and removing the folder do not hold up other ids. The registry entry is left
// alone, and so is a newer intake under the same id.
void Spools::tear_down(std::string_view id, const std::shared_ptr<UploadIntake>& intake) {
    intake->state.reset();
    std::lock_guard lock(m_intakes_mutex);
    if (const auto entry = m_intakes.find(std::string(id));
        entry != m_intakes.end() && entry->second == intake) {
        m_intakes.erase(entry);
    }
}

std::expected<void, std::string> Spools::write_upload_chunk(std::string_view id, std::uint64_t offset,
                                                            std::span<const std::byte> bytes) {
    std::shared_ptr<UploadIntake> intake;
    {
        std::lock_guard lock(m_intakes_mutex);
        const auto entry = m_intakes.find(std::string(id));
        if (entry == m_intakes.end()) {
            return failure(upload_cancelled_text);
        }
        intake = entry->second;
    }
    std::lock_guard lock(intake->mutex);
    // Each refusal ends the whole upload, so a chunk cannot be retried. The tear-down destroys
    // what `state` below refers to, so the callers return at once.
    const auto refuse = [&](std::string_view text) {
        tear_down(id, intake);
        return failure(text);
    };
    // The state may have been taken or torn down between the map lookup and this lock.
    if (!intake->state || intake->state->cancel.has_fired()) {
        return refuse(upload_cancelled_text);
    }
    UploadIntakeState& state = *intake->state;
    // Chunks must follow on without gap or repeat. The offset is compared with `written` first,
    // and `written` never exceeds the size, so the subtraction cannot wrap. For a size of 100,000,
    // after one chunk of 65,536 the next must start at 65,536 and hold at most 34,464 bytes.
    if (bytes.empty() || bytes.size() > largest_upload_chunk || offset != state.written ||
        bytes.size() > state.size - offset) {
        return refuse(invalid_upload_chunk_text);
    }
    if (!platform::write_all(state.file, bytes)) {
        return refuse(spool_storage_unavailable_text);
    }
    if (state.cancel.has_fired()) {
        return refuse(upload_cancelled_text);
    }
    // Hash and count advance together, and only after a complete write, so the digest covers
    // exactly the counted bytes.
    state.hasher.update(bytes);
    state.written += bytes.size();
    state.last_activity = m_clock->now();
    return {};
}

std::shared_ptr<UploadIntake> Spools::cancel_upload(Uploads& registry, std::string_view id) {
    std::shared_ptr<UploadIntake> removed;
    std::lock_guard lock(m_intakes_mutex);
    // Called even when there is no intake: the id may belong to a spool already taken, or its
    // begin may still be to come. The map's lock keeps a begin from slipping in between the two
    // removals.
    registry.cancel(id);
    if (const auto entry = m_intakes.find(std::string(id)); entry != m_intakes.end()) {
        removed = std::move(entry->second);
        m_intakes.erase(entry);
    }
    return removed;
}

std::expected<CompletedSpool, std::string> Spools::take_completed_spool(std::string_view id) {
    std::shared_ptr<UploadIntake> intake;
    {
        std::lock_guard lock(m_intakes_mutex);
        const auto entry = m_intakes.find(std::string(id));
        if (entry == m_intakes.end()) {
            return failure(upload_cancelled_text);
        }
        intake = std::move(entry->second);
        // Leaving the map first means an intake can be taken only once, and a take that fails
        // still ends it.
        m_intakes.erase(entry);
    }
    std::optional<UploadIntakeState> state;
    {
        // Waits for a chunk write in progress. One that gets the lock later finds the state empty
        // and is refused.
        std::lock_guard lock(intake->mutex);
        state = std::exchange(intake->state, std::nullopt);
    }
    if (!state) {
        return failure(upload_cancelled_text);
    }
    // The state is now a local, so this return also removes the folder and frees the slot.
    if (state->written != state->size) {
        return failure(incomplete_upload_text);
    }
    std::string sha256 = hex_of(state->hasher.finish());
    // Closes the file before its folder passes to the new owner.
    state->file.reset();
    return CompletedSpool{
        .sha256 = std::move(sha256),
        .slot = std::move(state->slot),
        .folder = std::move(state->folder),
        .size = state->size,
        .cancel = std::move(state->cancel),
    };
}

void Spools::discard_upload_intake(std::string_view id) {
    // Declared before the lock and so destroyed after it: removing the folder does not happen
    // under the map's lock.
    std::shared_ptr<UploadIntake> removed;
    std::lock_guard lock(m_intakes_mutex);
    if (const auto entry = m_intakes.find(std::string(id)); entry != m_intakes.end()) {
        removed = std::move(entry->second);
        m_intakes.erase(entry);
    }
}

void Spools::expire_idle_uploads(Uploads& registry) {
    std::vector<std::pair<std::string, std::shared_ptr<UploadIntake>>> intakes;
    {
        std::lock_guard lock(m_intakes_mutex);
        // Works on a copy, because waiting for the map while holding an intake is allowed, but not
        // the reverse.
        intakes.assign(m_intakes.begin(), m_intakes.end());
    }
    const auto now = m_clock->now();
    for (const auto& [id, intake] : intakes) {
        // An intake whose lock is taken is in use and so not idle; trying instead of waiting keeps
        // one slow write from stalling the sweep.
        std::unique_lock intake_lock(intake->mutex, std::try_to_lock);
        if (!intake_lock.owns_lock() || !intake->state ||
            now - intake->state->last_activity < upload_idle_limit) {
            continue;
        }
        bool removed = false;
        {
            std::lock_guard lock(m_intakes_mutex);
            if (const auto entry = m_intakes.find(id); entry != m_intakes.end() && entry->second == intake) {
                registry.cancel(id);
                m_intakes.erase(entry);
                removed = true;
            }
        }
        // If the entry was gone or replaced, whoever removed it decides what becomes of the state.
        // The reset runs outside the map's lock because it removes the folder.
        if (removed) {
            intake->state.reset();
        }
    }
}

void Spools::clear_uploads(Uploads& registry) {
    // Outlives the lock's scope, so the folders are removed after other callers can use the map
    // again. A chunk write still running keeps its intake and sees the fired receiver once its
    // write ends.
    std::unordered_map<std::string, std::shared_ptr<UploadIntake>> dropped;
    {
        std::lock_guard lock(m_intakes_mutex);
        registry.cancel_all();
        dropped.swap(m_intakes);
    }
}

std::shared_ptr<Spools> start_upload_spools(std::expected<std::filesystem::path, std::string> root,
                                            std::shared_ptr<const platform::Clock> clock) {
    std::optional<SpoolOwnership> ownership;
    if (root) {
        // Has to run before the root is moved into the `Spools` below. If it fails, no ownership
        // is adopted and the first begin sweeps again.
        if (auto swept = sweep_orphan_spools(*root)) {
            ownership.emplace(std::move(*swept));
        }
    }
    auto spools = std::make_shared<Spools>(std::move(root), std::move(clock));
    if (ownership) {
        spools->adopt_ownership(std::move(*ownership));
    }
    return spools;
}

std::expected<HashedFile, std::string> hash_spool_file(const std::filesystem::path& path) {
    auto file = platform::open_no_follow(path, platform::OpenPurpose::ReadFile);
    if (!file) {
        return failure(spool_storage_unavailable_text);
    }
    crypto::Sha256Stream hasher;
    std::vector<std::byte> block(largest_upload_chunk);
    std::uint64_t total = 0;
    while (true) {
        auto read = platform::read_some(*file, block);
        if (!read) {
            return failure(spool_storage_unavailable_text);
        }
        if (*read == 0) {
            break;
        }
        total += *read;
        // Counted from the bytes actually read, so a file that grows meanwhile is still stopped at
        // the limit, before the excess block is hashed.
        if (total > largest_upload) {
            return failure(upload_limit_text);
        }
        hasher.update(std::span(block).first(*read));
    }
    if (total == 0) {
        return failure(upload_limit_text);
    }
    return HashedFile{total, hex_of(hasher.finish())};
}

}  // namespace zuvo::app::relay::media
