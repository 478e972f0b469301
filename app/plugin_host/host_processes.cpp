/*
 * Keeps the started processes by handle, with their owner, input and kill signal, behind one
 * mutex. start() enters a child here and passes its job to the caller; kill() and kill_all() only
 * signal, and an entry stays, counting towards the limit, until remove() takes it out. kill_all()
 * also raises the page generation, which shuts out starts begun for the earlier page.
 */
#include "app/plugin_host/host_processes.hpp"

#include "platform/os_error.hpp"

namespace zuvo::app::plugin_host {

std::uint64_t HostProcesses::page_generation() const {
    std::lock_guard lock(m_mutex);
    return m_page_generation;
}

std::expected<StartedHostProcess, std::string> HostProcesses::start(
    HostOwner owner, std::string_view program, const platform::ProcessCommand& command,
    std::uint64_t generation, const boost::asio::any_io_executor& executor) {
    // Held through the launch itself, so that a kill_all() either comes first and this start is
    // refused, or finds the new entry and signals it.
    std::lock_guard lock(m_mutex);
    if (m_page_generation != generation) {
        return std::unexpected(std::string(page_reloaded_text));
    }
    if (m_entries.size() >= host_process_limit) {
        return std::unexpected(std::string(too_many_processes_text));
    }
    auto job = platform::ProcessJob::start(command);
    if (!job) {
        return std::unexpected("Could not start " + std::string(program) + ": " +
                               platform::os_error_text(job.error()));
    }
    const std::uint64_t handle = m_next_handle++;
    // The copies share one signal: cancelling the entry's copy reaches whoever waits on the
    // returned one.
    platform::CancelSignal kill;
    m_entries.emplace(handle,
                      HostProcessEntry{std::move(owner), kill,
                                       std::make_shared<HostProcessInput>(executor, job->take_input())});
    return StartedHostProcess{handle, std::move(*job), std::move(kill)};
}

std::expected<std::shared_ptr<HostProcessInput>, std::string> HostProcesses::find_input(
    std::uint64_t handle, const HostOwner& owner, bool close) {
    std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(handle);
    if (entry == m_entries.end() || entry->second.owner != owner) {
        return std::unexpected(std::string(no_such_process_text));
    }
    if (close) {
        // Leaves null in the entry; a repeated call then returns null, the sign of a closed input.
        return std::move(entry->second.input);
    }
    return entry->second.input;
}

std::expected<void, std::string> HostProcesses::kill(std::uint64_t handle, const HostOwner& owner) {
    std::optional<platform::CancelSignal> request;
    {
        std::lock_guard lock(m_mutex);
        const auto entry = m_entries.find(handle);
        if (entry == m_entries.end() || entry->second.owner != owner) {
            return std::unexpected(std::string(no_such_process_text));
        }
        entry->second.input.reset();
        // Taken out so that it is sent once; a second kill while the entry remains succeeds
        // without effect.
        request = std::exchange(entry->second.kill_sender, std::nullopt);
    }
    if (request) {
        request->cancel();
    }
    return {};
}

void HostProcesses::kill_all() {
    std::vector<platform::CancelSignal> requests;
    {
        std::lock_guard lock(m_mutex);
        ++m_page_generation;
        for (auto& [handle, entry] : m_entries) {
            entry.input.reset();
            if (auto request = std::exchange(entry.kill_sender, std::nullopt)) {
                requests.push_back(std::move(*request));
            }
        }
    }
    // Sent with the lock free, as a woken waiter goes on to call remove(), which takes it.
    for (const auto& request : requests) {
        request.cancel();
    }
}

std::uint64_t HostProcesses::remove(std::uint64_t handle) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(handle);
    return m_page_generation;
}

}  // namespace zuvo::app::plugin_host
