/*
 * Answers the two attachment commands, one giving back the checked bytes and one saving them where
 * the person chooses. Both go through fetch_attachment_of, which keeps two kinds of failure apart:
 * unreadable arguments or state come back as text, while later failures travel inside the
 * AttachmentCall. Saving then opens a dialog on the shell's main thread, waits for its answer on a
 * channel, and passes that answer to save_attachment_file, which turns it into a JSON outcome.
 */
#include "app/relay_admin/attachment_commands.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/records/relay_command_records.hpp"
#include "app/records/staff_attachment.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay_admin/admin_failures.hpp"
#include "app/relay_admin/admin_target.hpp"
#include "app/relay_admin/feedback_attachment.hpp"
#include "app/relay_admin/staff_call_turns.hpp"
#include "core/expected_macros.hpp"
#include "core/json/json.hpp"
#include "platform/creation_mode.hpp"
#include "platform/no_follow.hpp"
#include "platform/origin_mark.hpp"
#include "platform/staged_file.hpp"

namespace zuvo::app::relay_admin {
namespace {

using FetchedAttachment = std::expected<DownloadedAttachment, records::AdminFailure>;

// Hidden while it is written, and never the name a person picks for an attachment.
const platform::TemporaryName attachment_staging_name =
    platform::TemporaryName::random(".zuvo-attachment-", 12, ".part");
// The umask is taken off this for a new file: 0666 under a umask of 022 gives 0644.
constexpr mode_t attachment_permissions = 0666;

// The attachment travels with the outcome because the save command still needs its digest and type
// to suggest a file name.
struct AttachmentCall {
    FetchedAttachment fetched;
    records::AttachmentRef attachment;
};

// A new file takes the person's umask; a file saved over keeps its own mode. A link at the path
// is replaced, not followed, so it counts as no file there.
mode_t saved_file_mode(const std::filesystem::path& path) {
    if (const auto facts = platform::path_facts_no_follow(path);
        facts && facts->kind == platform::PathKind::File) {
        // An existing file with mode 04755 gives 0755, and one with 0600 keeps its replacement
        // private to the owner.
        return facts->permissions & 0777;  // never a set-id bit on new content
    }
    return platform::masked_by_umask(attachment_permissions);
}

// Reads the arguments (their failure is the framed text) and fetches the attachment.
boost::asio::awaitable<std::expected<AttachmentCall, std::string>> fetch_attachment_of(
    const dispatch::CommandInvocation& invocation, AttachmentUse use) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto context, invocation.argument<records::AdminContext>("context"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto attachment, invocation.argument<records::AttachmentRef>("attachment"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto network, invocation.state<AdminNetwork>("network"));
    auto waiting = wait_for_staff_call_turn();
    // The turn lives until this coroutine ends, so it covers discovery and download but not the
    // save dialog, which a person may leave open for long.
    const std::optional<StaffCallTurn> turn = co_await std::move(waiting);
    if (!turn) {
        // Being busy is a failure of the fetch, not of the arguments, so it goes inside the call
        // and the interface receives it as an encoded admin failure.
        co_return AttachmentCall{std::unexpected(local_admin_failure(staff_calls_busy_text)),
                                 std::move(attachment)};
    }
    const std::shared_ptr<relay::RelayHttpClient> client = relay::relay_client_of(invocation);
    // The client is held here because discovery takes it by reference across a suspension. The
    // relay text is copied, as the context is still needed whole below.
    auto discovering = discover_admin_api(*client, context.relay);
    AdminDiscovery discovery = co_await std::move(discovering);
    // The attachment is passed as a copy, since the original is returned with the outcome. The
    // network pointer stays in this frame, which keeps the referenced network alive during the
    // exchange.
    auto fetching =
        fetch_feedback_attachment(std::move(discovery), *network, std::move(host),
                                  invocation.runtime().blocking, std::move(context), attachment, use);
    FetchedAttachment fetched = co_await std::move(fetching);
    co_return AttachmentCall{std::move(fetched), std::move(attachment)};
}

using SaveChannel = boost::asio::experimental::concurrent_channel<void(
    boost::system::error_code, std::optional<platform::shell::SaveLocation>)>;

// Hands the dialog's answer to the waiting task, or, when the callback goes away unanswered (the
// shell's loop ended), closes the channel so that the task counts the dialog as dismissed.
class SaveAnswer {
public:
    explicit SaveAnswer(std::shared_ptr<SaveChannel> channel) : m_channel(std::move(channel)) {}
    SaveAnswer(const SaveAnswer&) = delete;
    SaveAnswer& operator=(const SaveAnswer&) = delete;
    ~SaveAnswer() {
        if (!m_answered) {
            m_channel->close();
        }
    }
    void answer(std::optional<platform::shell::SaveLocation> location) {
        // The channel has room for one message, so the send succeeds even before the task begins
        // to wait. If it fails, the flag stays false and the destructor closes the channel.
        m_answered = m_channel->try_send(boost::system::error_code{}, std::move(location));
    }

private:
    std::shared_ptr<SaveChannel> m_channel;
    bool m_answered = false;
};

// Shows the save dialog on the main thread and suspends until it is answered, dismissed or
// dropped. The shell is captured by reference, so it must outlive the posted work.
boost::asio::awaitable<SaveTarget> ask_save_target(platform::shell::WindowShell& shell,
                                                   AttachmentFileName name) {
    auto channel = std::make_shared<SaveChannel>(co_await boost::asio::this_coro::executor, 1);
    // Shared so that copies of the dialog's callback have one answer between them; its destructor
    // runs when the last copy goes.
    auto answer = std::make_shared<SaveAnswer>(channel);
    platform::shell::SaveDialog dialog{.suggested_name = std::move(name.name),
                                       .filters = {{.name = name.extension, .extensions = {name.extension}}}};
    // The pointer is moved into the posted work, not copied. A copy left in this frame would keep
    // SaveAnswer alive while the coroutine waits, so a dropped callback would never close the
    // channel and the wait would not end.
    shell.post_to_main_thread([&shell, answer = std::move(answer), dialog = std::move(dialog)]() mutable {
        shell.choose_save_location(std::move(dialog),
                                   [answer](std::optional<platform::shell::SaveLocation> location) {
                                       answer->answer(std::move(location));
                                   });
    });
    // as_tuple delivers a closed channel as an error value instead of an exception, so the next
    // check can treat it like a dismissed dialog.
    auto [error, location] =
        co_await channel->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error || !location) {
        co_return SaveDismissed{};
    }
    // A location may be chosen that has no local path; the text returned here is reported as the
    // cause of a failed save, not as a dismissal.
    if (!location->local_path) {
        co_return std::string(location_not_a_file_path_text);
    }
    co_return std::move(*location->local_path);
}

nlohmann::json failed_save(const records::AdminFailure& failure) {
    return {{"failure", records::encode_admin_failure(failure)}, {"state", "failed"}};
}

nlohmann::json not_saved(std::string_view cause) {
    return failed_save(local_admin_failure(std::string(attachment_not_saved_text) + std::string(cause)));
}

// The failure of a command whose failures are answered as written JSON: an argument's text as a
// JSON string.
std::unexpected<std::string> written_failure(const std::string& text) {
    return std::unexpected(json::dump(nlohmann::json(text)));
}

}  // namespace

// The variant is taken apart in order: dismissal, then an unusable location, and what is left must
// be a path. The file system is touched only in that last case.
nlohmann::json save_attachment_file(const SaveTarget& target, std::string_view bytes,
                                    std::string_view origin_url) {
    if (std::holds_alternative<SaveDismissed>(target)) {
        return {{"state", "cancelled"}};
    }
    if (const auto* unusable = std::get_if<std::string>(&target)) {
        return not_saved(*unusable);
    }
    const std::filesystem::path& path = std::get<std::filesystem::path>(target);
    // What an earlier save that was killed midway left beside it goes first.
    platform::remove_abandoned_staged_files(path.parent_path(), attachment_staging_name);
    // The staged file is written in the target's own directory, so that the final step can be a
    // rename within one file system. The mode is read from the target now, while an earlier file
    // still stands there.
    auto staged = platform::StagedFile::write(path.parent_path(), attachment_staging_name,
                                              std::as_bytes(std::span(bytes.data(), bytes.size())),
                                              saved_file_mode(path));
    if (!staged) {
        return not_saved(staged.error().message());
    }
    // Best effort: a file system without user attributes keeps the file unmarked.
    static_cast<void>(platform::mark_download_origin(staged->path(), origin_url));
    // The origin mark is set before this move, so the file does not appear under its final name
    // ahead of the attempt to mark it.
    if (auto replaced = staged->replace(path); !replaced) {
        return not_saved(replaced.error().message());
    }
    return {{"state", "saved"}};
}

// The invocation is taken by value, so this coroutine's frame owns it while fetch_attachment_of
// uses it by reference across suspensions.
boost::asio::awaitable<dispatch::CommandResult> relay_admin_attachment(
    dispatch::CommandInvocation invocation) {
    auto fetching = fetch_attachment_of(invocation, AttachmentUse::Preview);
    auto call = co_await std::move(fetching);
    if (!call) {
        // Failures of this command are passed on as already written JSON, so the plain text has to
        // become a quoted JSON string first.
        co_return written_failure(call.error());
    }
    if (!call->fetched) {
        co_return std::unexpected(
            json::dump(nlohmann::json{{"failure", records::encode_admin_failure(call->fetched.error())}}));
    }
    co_return dispatch::CommandAnswer::bytes(std::move(call->fetched->bytes));
}

boost::asio::awaitable<dispatch::CommandResult> relay_admin_save_attachment(
    dispatch::CommandInvocation invocation) {
    auto fetching = fetch_attachment_of(invocation, AttachmentUse::Save);
    // Unlike in the preview command, the argument's text is returned as it is, without being
    // written as JSON here.
    ZUVO_CO_ASSIGN_OR_RETURN(auto call, co_await std::move(fetching));
    if (!call.fetched) {
        // A failed fetch is an ordinary answer with state "failed", and no dialog is opened for
        // it.
        co_return failed_save(call.fetched.error());
    }
    // The person is asked only once the bytes have passed their checks, so choosing a place is not
    // followed by a failed download. The bytes wait in memory meanwhile.
    auto asking = ask_save_target(invocation.shell(),
                                  attachment_file_name(call.attachment.sha256, call.attachment.mime));
    const SaveTarget target = co_await std::move(asking);
    co_return save_attachment_file(target, call.fetched->bytes, call.fetched->url);
}

}  // namespace zuvo::app::relay_admin
