#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/archive/archive_store.hpp"
#include "app/archive/archive_texts.hpp"

namespace zuvo::app::archive {

// The archive's managed state: a shared handle to one lock over the store, which the first
// request that opens it successfully fills and which then lives until exit. Only the blocking
// pool takes the lock, one archive request at a time, so the store's connection is used by one
// thread at a time.
class ArchiveHost {
public:
    // `application_data` is the folder the archive file lives below; none when it is unknown.
    explicit ArchiveHost(std::optional<std::filesystem::path> application_data)
        : m_shared(std::make_shared<Shared>()), m_application_data(std::move(application_data)) {}

    [[nodiscard]] const std::optional<std::filesystem::path>& application_data() const {
        return m_application_data;
    }

    // Runs `step` (std::optional<ArchiveStore>& -> std::expected<T, std::string>) under the lock.
    // A step that throws leaves the lock broken: it answers "Archive task failed", and every later
    // step answers "Archive unavailable" without running, since the store may be half changed.
    template <typename Step>
    std::invoke_result_t<Step&, std::optional<ArchiveStore>&> run_step(Step step) const;

private:
    struct Shared {
        std::mutex mutex;
        bool broken = false;
        std::optional<ArchiveStore> store;
    };

    std::shared_ptr<Shared> m_shared;
    std::optional<std::filesystem::path> m_application_data;
};

template <typename Step>
std::invoke_result_t<Step&, std::optional<ArchiveStore>&> ArchiveHost::run_step(Step step) const {
    using Result = std::invoke_result_t<Step&, std::optional<ArchiveStore>&>;
    const std::shared_ptr<Shared> shared = m_shared;
    const std::lock_guard lock(shared->mutex);
    if (shared->broken) {
        return Result(std::unexpect, std::string(archive_unavailable_text));
    }
    try {
        return step(shared->store);
    } catch (...) {
        shared->broken = true;
        return Result(std::unexpect, std::string(archive_task_failed_text));
    }
}

}  // namespace zuvo::app::archive
