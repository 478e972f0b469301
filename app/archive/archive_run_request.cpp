/*
 * Carries one request from the host's lock to its answer. A shared prologue opens the store, reads
 * the clock, ensures the partition and expires old events; `std::visit` then picks the
 * `run_action` overload for the request's alternative. Each overload passes the same context to
 * the store functions and returns one alternative of `ArchiveRunAnswer`. An error at any step ends
 * the request with that error.
 */
#include "app/archive/archive_run_request.hpp"

#include "app/archive/archive_ingest.hpp"
#include "app/archive/archive_partitions.hpp"
#include "app/relay/agent/observer_event.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"

namespace zuvo::app::archive {
namespace {

// Holds references, so it lives only within one step. `now` is a single clock reading, shared by
// the expiry before the action and by the action itself.
struct RequestContext {
    ArchiveStore& store;
    const std::string& viewer;
    const std::string& community;
    std::int64_t now;
};

std::expected<ArchiveRunAnswer, std::string> run_action(const RequestContext& context,
                                                        const records::ArchiveSettings&) {
    return archive_settings(context.store, context.viewer, context.community);
}

std::expected<ArchiveRunAnswer, std::string> run_action(const RequestContext& context,
                                                        const records::ArchiveConfigure& configure) {
    // Filled by position: the order must follow the fields of `ArchiveSettingsChange`. The two
    // switches are both bool, so swapping them would still compile.
    const ArchiveSettingsChange change{configure.observer, configure.metrics, configure.observer_days,
                                       configure.revision};
    return archive_configure(context.store, context.viewer, context.community, change, context.now);
}

std::expected<ArchiveRunAnswer, std::string> run_action(const RequestContext& context,
                                                        const records::ArchiveRead& read) {
    ArchivePageRead answer;
    ZUVO_ASSIGN_OR_RETURN(answer.page, archive_read_page(context.store, context.viewer, context.community,
                                                         read.kind, read.agent, read.before));
    // Takes the kind but neither the agent nor the cursor, so the list does not shrink when the
    // page is narrowed to one agent.
    ZUVO_ASSIGN_OR_RETURN(answer.agents,
                          archive_list_agents(context.store, context.viewer, context.community, read.kind));
    return answer;
}

std::expected<ArchiveRunAnswer, std::string> run_action(const RequestContext& context,
                                                        const records::ArchiveClear& clear) {
    ZUVO_RETURN_IF_ERROR(archive_clear(context.store, context.viewer, context.community, clear.kind));
    return nlohmann::json{{"cleared", true}};
}

std::expected<ArchiveRunAnswer, std::string> run_action(const RequestContext& context,
                                                        const records::ArchiveIngest& ingest) {
    // "saved" is answered only after the ingest has succeeded; the crash test counts on every
    // event so answered being in the file.
    ZUVO_RETURN_IF_ERROR(archive_ingest(context.store, context.viewer, context.community, ingest.event,
                                        ingest.revision, context.now));
    return nlohmann::json{{"saved", true}};
}

}  // namespace

std::expected<ArchiveRunAnswer, std::string> archive_run_request(const std::filesystem::path& path,
                                                                 const std::string& viewer,
                                                                 const std::string& community,
                                                                 const records::ArchiveRequest& request,
                                                                 const ArchiveHost& host) {
    return host.run_step([&](std::optional<ArchiveStore>& held)
                             -> std::expected<ArchiveRunAnswer, std::string> {
        if (!held) {
            // A failed open returns before `held` is filled, so the next request tries to open
            // again.
            ZUVO_ASSIGN_OR_RETURN(auto opened, archive_open(path));
            held.emplace(std::move(opened));
        }
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        // Checked on the raw count, because the cast to seconds truncates towards zero: half a
        // second before the epoch would become 0 and pass.
        if (since_epoch.count() < 0) {
            return failure(relay::agent::invalid_clock_error);
        }
        const RequestContext context{*held, viewer, community,
                                     std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count()};
        // Comes before the action, so even a plain settings request finds its partition. Expiry
        // follows, so a read does not return what this pass deletes.
        ZUVO_RETURN_IF_ERROR(archive_ensure_partition(context.store, viewer, community));
        ZUVO_RETURN_IF_ERROR(archive_expire(context.store, context.now));
        return std::visit([&context](const auto& action) { return run_action(context, action); }, request);
    });
}

}  // namespace zuvo::app::archive
