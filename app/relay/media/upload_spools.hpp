#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/relay/media/owned_folder.hpp"
#include "app/relay/media/spool_ownership.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "core/crypto/sha256_stream.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/one_shot_cancel.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::uint64_t largest_upload = 524'288'000;
inline constexpr std::size_t largest_upload_chunk = 65'536;
inline constexpr std::size_t upload_slots = 4;
inline constexpr std::chrono::seconds upload_idle_limit{60};
inline constexpr std::string_view spool_source_name = "source";

// An open intake: the file being received, hashed as it grows.
struct UploadIntakeState {
    // Declared first so that it goes last: the slot is free only once the folder is gone, so the
    // slots bound what the spools hold on disk.
    platform::SemaphorePermit slot;
    // Goes after the file is closed.
    OwnedFolder folder;
    std::uint64_t size = 0;
    std::chrono::steady_clock::time_point last_activity;
    platform::FileDescriptor file;
    crypto::Sha256Stream hasher;
    std::uint64_t written = 0;
    platform::CancelReceiver cancel;
};

// One upload's intake, shared by the map and whoever works on it; its lock serialises the chunk
// writes, the take and the teardown of the id. Empty once torn down or taken.
struct UploadIntake {
    std::mutex mutex;
    std::optional<UploadIntakeState> state;
};

// What the relay upload receives: the whole received file, already hashed.
struct CompletedSpool {
    std::string sha256;
    // Before the folder, so that it is released after the folder is gone.
    platform::SemaphorePermit slot;
    OwnedFolder folder;
    std::uint64_t size = 0;
    platform::CancelReceiver cancel;
};

struct HashedFile {
    std::uint64_t size = 0;
    std::string sha256;
};

// The managed state `Spools`: the spool root, this copy's instance folder in it, four slots and
// the open intakes. Intake work runs on the blocking pool; any thread may call.
//
// Locks, when more than one is held, in this order: an intake's, the intakes map's, the
// registry's. The map's lock is never held while waiting for an intake's; the ownership lock is
// never held with the others.
class Spools {
public:
    // `root` is the spool root, or the text of why there is none. The steady clock, or the given
    // one, dates intake activity.
    Spools(std::expected<std::filesystem::path, std::string> root,
           std::shared_ptr<const platform::Clock> clock);
    ~Spools();

    // The instance folder could be prepared at start; otherwise the first begin tries again.
    void adopt_ownership(SpoolOwnership ownership);

    std::expected<void, std::string> begin_upload_intake(Uploads& registry, std::string_view id,
                                                         std::uint64_t size);
    std::expected<void, std::string> write_upload_chunk(std::string_view id, std::uint64_t offset,
                                                        std::span<const std::byte> bytes);
    // Cancels the upload and answers its intake, which the caller drops where removing its folder
    // may block: the intake goes with its last holder (a chunk write may still hold it).
    std::shared_ptr<UploadIntake> cancel_upload(Uploads& registry, std::string_view id);
    std::expected<CompletedSpool, std::string> take_completed_spool(std::string_view id);
    void discard_upload_intake(std::string_view id);
    // Drops every intake idle for the limit or longer that no chunk write holds right now.
    void expire_idle_uploads(Uploads& registry);
    // At exit and when the main window closes: stops every transfer and drops every intake.
    void clear_uploads(Uploads& registry);

    // The instance folder, once prepared.
    [[nodiscard]] std::optional<std::filesystem::path> instance_folder() const;

private:
    std::expected<std::filesystem::path, std::string> prepared_instance_folder();
    void tear_down(std::string_view id, const std::shared_ptr<UploadIntake>& intake);

    std::expected<std::filesystem::path, std::string> m_root;
    std::shared_ptr<const platform::Clock> m_clock;
    platform::CountingSemaphore m_slots{upload_slots};
    std::mutex m_intakes_mutex;
    std::unordered_map<std::string, std::shared_ptr<UploadIntake>> m_intakes;
    mutable std::mutex m_ownership_mutex;
    std::optional<SpoolOwnership> m_ownership;
};

// Builds `Spools` at setup and prepares its root when there is one; a failure there is silent.
std::shared_ptr<Spools> start_upload_spools(std::expected<std::filesystem::path, std::string> root,
                                            std::shared_ptr<const platform::Clock> clock);

// Creates the intake's folder and its "source" in the instance folder and fills the intake, unless
// the receiver fired meanwhile. Nothing stays on disk after a failure; the slot and the receiver
// are released.
std::expected<void, std::string> upload_spool_create_source(UploadIntake& intake,
                                                            const std::filesystem::path& instance_folder,
                                                            std::uint64_t size,
                                                            platform::SemaphorePermit slot,
                                                            platform::CancelReceiver cancel,
                                                            std::chrono::steady_clock::time_point now);

// The size and SHA-256 of a file to upload, read in 64 KiB blocks; empty and oversized files
// are refused.
std::expected<HashedFile, std::string> hash_spool_file(const std::filesystem::path& path);

}  // namespace zuvo::app::relay::media
