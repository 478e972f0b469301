/*
 * Takes a project read from raw arguments to an HTTP-like answer. `run_project_read` checks them,
 * registers the id and fixes the deadline, then awaits `read_project_repository`, which waits for
 * a slot, signs the authorisation and runs git in a fresh folder. Bad arguments and failed
 * preparation give an error text, while a cancel, a timeout or a git failure gives a response with
 * a status. `cancel_project_read` reaches a read through the registry behind `git_reads`.
 */
#include "app/relay/project_git/project_reads.hpp"

#include <filesystem>
#include <utility>
#include <variant>

#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_clock.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/project_git/git_reads.hpp"
#include "app/relay/project_git/git_step.hpp"
#include "app/relay/project_git/read_folders.hpp"
#include "app/relay/project_git/repository_reader.hpp"
#include "app/relay/projects/git_authorization.hpp"
#include "core/json/writer.hpp"
#include "platform/counting_semaphore.hpp"

namespace zuvo::app::relay::project_git {
namespace {

// At most two reads run git at once, the others wait in line.
platform::CountingSemaphore& repository_read_slots() {
    // Static, so the limit holds for the whole process and not for each `ProjectReads`.
    static platform::CountingSemaphore slots(2);
    return slots;
}

std::uint16_t interruption_status(platform::Interruption interruption) {
    return interruption == platform::Interruption::Cancelled ? cancelled_status : deadline_status;
}

}  // namespace

ProjectReads::ProjectReads(ProjectReadOptions options) : m_options(std::move(options)) {
    sweep_abandoned_read_folders();
}

records::RelayResponse json_http_response(std::uint16_t status, const nlohmann::json& value) {
    return {.status = status, .headers = {{"content-type", "application/json"}}, .body = json::dump(value)};
}

// The body is the same for every failure; only the status tells them apart.
records::RelayResponse git_read_error_response(std::uint16_t status) {
    return json_http_response(status, {{"error", repository_read_error_text}});
}

platform::Task<std::expected<records::RelayResponse, std::string>> read_project_repository(
    const ProjectReads& reads, RelayEventSigner& signer, std::string url, ValidGitRead read,
    platform::Clock::time_point deadline, platform::CancelSignal cancel) {
    // Time spent in line counts against the read's deadline. The slot stays in a local until the
    // coroutine ends, so it also covers the removal of the folder.
    auto waiting = repository_read_slots().take_in_turn(cancel, reads.clock(), deadline);
    auto slot = co_await std::move(waiting);
    if (!slot) {
        co_return git_read_error_response(interruption_status(slot.error()));
    }
    // Taken after the wait for a slot, so that queueing does not use up the authorisation's time
    // window.
    const auto created_at = relay_now();
    if (!created_at) {
        co_return std::unexpected(created_at.error());
    }
    auto signing = signer.sign_event(projects::git_authorization_template(url, *created_at));
    auto signed_event = co_await std::move(signing);
    if (!signed_event) {
        co_return std::unexpected(std::move(signed_event.error()));
    }
    const auto header_value = nostr_authorization_header_value(*signed_event);
    if (!header_value) {
        co_return std::unexpected(std::string(relay_authentication_encoding_text));
    }
    // Git's `http.extraHeader` expects the whole line, name included.
    const SecretBytes header_line("Authorization: " + *header_value);
    const auto folder = ReadFolder::create();
    if (!folder) {
        co_return std::unexpected(std::string(repository_read_failed_text));
    }
    const GitContext context{
        .program = "git",
        .directory = folder->path(),
        .environment = git_environment(folder->path(), header_line, reads.options().test_authority),
        .deadline = deadline,
        .cancelled = cancel,
        .clock = reads.options().clock,
        .size_limit = repository_size_limit};
    auto reading = read_repository_with_git(context, url, read);
    const RepositoryAnswer answer = co_await std::move(reading);
    // Removed before the answer is examined, so success and failure both clean up. It is awaited
    // here because a destructor cannot suspend.
    auto removing = folder->remove();
    co_await std::move(removing);
    if (!answer) {
        co_return git_read_error_response(static_cast<std::uint16_t>(answer.error()));
    }
    co_return json_http_response(200, *answer);
}

platform::Task<std::expected<records::RelayResponse, std::string>> run_project_read(
    const ProjectReads& reads, std::shared_ptr<RelayEventSigner> signer, std::string community,
    std::string id, records::GitRead read) {
    // All checks come before the registration, so a refused read leaves no id behind in the
    // registry.
    auto valid = validate_git_read(read);
    if (!valid || !is_git_read_id(id)) {
        co_return std::unexpected(std::string(invalid_git_read_text));
    }
    const auto origin = parse_relay_origin(community);
    if (!origin) {
        co_return std::unexpected(origin.error());
    }
    std::string url = project_repository_url(origin->href(), *valid);
    // Gives a text when the read cannot be registered, `AlreadyCancelled` when the cancel came
    // first, or a receiver. Only the receiver's path goes on to `finish`.
    auto registered = git_reads().begin(id);
    if (std::holds_alternative<std::string>(registered)) {
        co_return std::unexpected(std::string(repository_reads_busy_text));
    }
    if (std::holds_alternative<media::AlreadyCancelled>(registered)) {
        co_return git_read_error_response(cancelled_status);
    }
    const platform::CancelReceiver receiver = std::get<platform::CancelReceiver>(std::move(registered));
    // Set before the slot is requested, so one time limit spans the queue, the signing and git.
    const platform::Clock::time_point deadline = reads.clock().now() + repository_read_time_limit;
    const platform::CancelSignal cancelled;
    // The receiver fires on a cancel, and at the latest when the read's registration ends.
    auto pass_on_cancel = [](platform::CancelReceiver fired,
                             platform::CancelSignal flag) -> platform::Task<void> {
        co_await fired.wait();
        flag.cancel();
    };
    // The detached coroutine can outlive this statement, so it gets the receiver and the signal as
    // parameters, which its frame copies. Captures would live in the lambda object and could be
    // gone when it resumes.
    platform::asio::co_spawn(co_await platform::asio::this_coro::executor,
                             pass_on_cancel(receiver, cancelled), platform::asio::detached);
    // The signer goes in by reference; the shared pointer in this frame keeps it alive until the
    // await ends.
    auto reading =
        read_project_repository(reads, *signer, std::move(url), std::move(*valid), deadline, cancelled);
    auto answer = co_await std::move(reading);
    // Ends the registration only once the answer is there, so a cancel can find the read until
    // then. It also releases the coroutine waiting on the receiver.
    git_reads().finish(id);
    co_return answer;
}

std::size_t reads_waiting_for_a_slot() {
    return repository_read_slots().waiting_in_turn();
}

std::expected<void, std::string> cancel_project_read(std::string_view id) {
    if (!is_git_read_id(id)) {
        return std::unexpected(std::string(invalid_git_read_text));
    }
    // An id that is not running is no error: the registry keeps the cancel for a read that begins
    // later.
    git_reads().cancel(id);
    return {};
}

}  // namespace zuvo::app::relay::project_git
