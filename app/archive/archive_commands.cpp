/*
 * Answers an archive request by chaining identity work and store work, where the first failure
 * ends the call with its text. An ingest is prepared with the signed-in key and then stored. Other
 * requests check the key first, then use the store, and go back to the identity afterwards for a
 * page or for settings. The call's shared values sit in one ArchiveCall that the steps borrow by
 * reference, so the coroutine owning it has to await them to the end.
 */
#include "app/archive/archive_commands.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/archive/archive_host.hpp"
#include "app/archive/archive_identity_steps.hpp"
#include "app/archive/archive_run_request.hpp"
#include "app/archive/archive_texts.hpp"
#include "app/dispatch/blocking_work.hpp"
#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/written_json.hpp"

namespace zuvo::app::archive {
namespace {

using identity::IdentityHost;

// What the call needs beyond its request, each step taking its own copies.
struct ArchiveCall {
    std::shared_ptr<IdentityHost> identity;
    std::shared_ptr<ArchiveHost> archive;
    boost::asio::any_io_executor blocking;
    std::filesystem::path path;
    // The public key the caller claims to act for; the steps compare it with the signed-in one.
    std::string viewer;
    // The origin taken from the parsed relay address, not the argument's own text.
    std::string community;
};

boost::asio::awaitable<std::expected<ArchiveRunAnswer, std::string>> run_request_step(
    const ArchiveCall& call, records::ArchiveRequest request) {
    // The job owns copies of all it uses, the shared handle to the host included, so it does not
    // depend on the caller's frame while it runs on another thread.
    auto running = [archive = call.archive, path = call.path, viewer = call.viewer,
                    community = call.community, request = std::move(request)] {
        return archive_run_request(path, viewer, community, request, *archive);
    };
    auto job = dispatch::run_on_blocking_pool(call.blocking, std::move(running));
    auto answer = co_await std::move(job);
    // An empty result means the job itself failed, and a fixed text replaces its error. Otherwise
    // the outcome of archive_run_request is handed on unchanged, with its own error text if it has
    // one.
    if (!answer) {
        co_return failure(archive_task_failed_text);
    }
    co_return std::move(*answer);
}

// The signed-in key, which must still be the viewer's.
boost::asio::awaitable<std::expected<void, std::string>> check_viewer_step(const ArchiveCall& call) {
    auto reading = [identity = call.identity] { return identity::identity_public_key(*identity); };
    auto job = identity::run_identity_job(call.blocking, std::move(reading));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto public_key, co_await std::move(job));
    // The keys are compared as plain strings, so the viewer must be spelled exactly as
    // identity_public_key writes it.
    if (public_key != call.viewer) {
        co_return failure(archive_viewer_changed_text);
    }
    co_return std::expected<void, std::string>();
}

boost::asio::awaitable<dispatch::CommandResult> ingest_road(const ArchiveCall& call,
                                                            records::ArchiveIngest ingest) {
    // The lambda is mutable so that the captured ingest can be moved out; a const capture would be
    // copied instead. No separate viewer check is needed on this road, because
    // archive_prepare_ingest makes it while it holds the key.
    auto preparing = [identity = call.identity, viewer = call.viewer, ingest = std::move(ingest)]() mutable {
        return archive_prepare_ingest(viewer, std::move(ingest), *identity);
    };
    auto preparation = identity::run_identity_job(call.blocking, std::move(preparing));
    ZUVO_CO_ASSIGN_OR_RETURN(auto prepared, co_await std::move(preparation));
    auto storing = run_request_step(call, std::move(prepared));
    // Only a failure matters here: the store's own answer is dropped and a fixed one is returned.
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(storing));
    co_return nlohmann::json{{"saved", true}};
}

boost::asio::awaitable<dispatch::CommandResult> key_road(const ArchiveCall& call,
                                                         records::ArchiveRequest request) {
    auto checking = check_viewer_step(call);
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(checking));
    // Noted before the request is moved into the next step, since its content must not be relied
    // on afterwards.
    const bool settings = std::holds_alternative<records::ArchiveSettings>(request);
    auto running = run_request_step(call, std::move(request));
    ZUVO_CO_ASSIGN_OR_RETURN(auto answer, co_await std::move(running));
    if (auto* fixed = std::get_if<nlohmann::json>(&answer)) {
        co_return std::move(*fixed);
    }
    // A page comes back from the store undecoded and needs the secret key. archive_page_result
    // compares the viewer again, so a key that changed during the read gives an error and not a
    // page.
    if (auto* read = std::get_if<ArchivePageRead>(&answer)) {
        auto decoding = [identity = call.identity, viewer = call.viewer, read = std::move(*read)] {
            return archive_page_result(viewer, read, *identity);
        };
        auto page = identity::run_identity_job(call.blocking, std::move(decoding));
        ZUVO_CO_ASSIGN_OR_RETURN(const auto decoded, co_await std::move(page));
        co_return json::WrittenJson(encode_archive_page(decoded));
    }
    // The identity may have changed while the store worked; the settings are then dropped.
    if (settings) {
        auto rechecking = check_viewer_step(call);
        ZUVO_CO_RETURN_IF_ERROR(co_await std::move(rechecking));
    }
    // Settings are the one kind of answer left at this point. A new kind must be handled above, or
    // std::get throws std::bad_variant_access.
    co_return json::WrittenJson(encode_archive_settings(std::get<ArchiveSettingsAnswer>(answer)));
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> relay_archive(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto identity, invocation.state<IdentityHost>("identity"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto archive, invocation.state<ArchiveHost>("archive"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto viewer, invocation.argument<std::string>("viewer"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto request, invocation.argument<records::ArchiveRequest>("request"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto origin, relay::parse_relay_origin(community));
    // Without a data folder there is no place for the archive file, so the call ends before any
    // job starts. The path below dereferences the same optional and depends on this check.
    if (!archive->application_data()) {
        co_return failure(archive_location_unavailable_text);
    }
    const ArchiveCall call{identity,
                           archive,
                           invocation.runtime().blocking,
                           *archive->application_data() / "archive" / "events.sqlite3",
                           std::move(viewer),
                           origin.origin()};
    if (auto* ingest = std::get_if<records::ArchiveIngest>(&request)) {
        auto storing = ingest_road(call, std::move(*ingest));
        co_return co_await std::move(storing);
    }
    auto answering = key_road(call, std::move(request));
    // The road holds a reference to the local `call`, so it must be awaited here; returning it
    // unawaited would leave that reference dangling.
    co_return co_await std::move(answering);
}

}  // namespace zuvo::app::archive
