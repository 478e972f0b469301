/*
 * Runs one archive upload in stages. The request rules come first; then a single deadline covers
 * the grants lookup, the wait for a buffer permit, the file's check and read on the blocking pool,
 * and the exchange. host_upload_send owns the parts and lends them to upload_form_of while it
 * awaits the form. The permit is shared between the sending coroutine and the read worker, so it
 * returns to the semaphore when the last of them lets go.
 */
#include "app/plugin_host/host_upload.hpp"

#include "app/dispatch/blocking_work.hpp"
#include "app/plugin_host/host_response_read.hpp"
#include "app/plugin_host/host_upload_file.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::plugin_host {
namespace {

// The file's check and read on the blocking pool; a failed worker is a failed read. The work
// keeps copies of what it reads, and a share of the buffer permit, since a call abandoned at its
// deadline leaves it to finish on its own.
platform::Task<std::expected<UploadForm, std::string>> upload_form_of(
    const HostUploadParts& parts, plugin_manager::records::HostGrants grants, url::Url url,
    records::HostUpload upload, std::shared_ptr<platform::SemaphorePermit> permit) {
    // The environment is asked here, as the capture is built, and not on the worker. The path is
    // copied because `upload` itself is moved into the read below.
    auto check = [grants = std::move(grants), url = std::move(url), path = upload.file.path,
                  home = parts.environment("HOME")] { return check_upload_file(grants, url, path, home); };
    auto checked_run = dispatch::run_on_blocking_pool(parts.blocking, std::move(check));
    auto checked = co_await std::move(checked_run);
    // Two results are nested: the outer one fails when the worker did, the inner one carries the
    // refusal of check_upload_file, whose text is passed on as it is.
    if (!checked) {
        co_return std::unexpected(std::string(upload_file_unreadable_text));
    }
    if (!*checked) {
        co_return std::unexpected(std::move(checked->error()));
    }
    // The read starts only after the check has passed, and takes the checked path and facts with
    // it so that read_upload_form can tell whether the file is still the same.
    auto read = [checked = std::move(**checked), after_check = parts.after_check, upload = std::move(upload),
                 permit = std::move(permit)] {
        if (after_check) {
            after_check();
        }
        return read_upload_form(checked, upload.fields, upload.file);
    };
    auto read_run = dispatch::run_on_blocking_pool(parts.blocking, std::move(read));
    auto form = co_await std::move(read_run);
    if (!form) {
        co_return std::unexpected(std::string(upload_file_unreadable_text));
    }
    co_return std::move(*form);
}

platform::Task<std::expected<records::HostResponse, std::string>> host_upload_send(
    HostUploadParts parts, ValidatedHostRequest request, records::HostUpload upload) {
    auto lookup = parts.exchange.lookup();
    auto grants = co_await std::move(lookup);
    if (!grants) {
        co_return std::unexpected(std::string(host_request_unavailable_text));
    }
    // The bytes of a few uploads at a time; the permit is held until the body has been sent.
    auto turn = parts.buffers->take();
    auto permit = std::make_shared<platform::SemaphorePermit>(co_await std::move(turn));
    // The URL is copied, since the request still needs it below for the address.
    auto formed = upload_form_of(parts, std::move(*grants), request.url, std::move(upload), permit);
    auto form = co_await std::move(formed);
    if (!form) {
        co_return std::unexpected(std::move(form.error()));
    }
    // Replaces a content type the page may have set: the value must be the one made together with
    // this body. The validated names are in lower case, so the key meets the page's own entry.
    request.headers.insert_or_assign("content-type", std::move(form->content_type));
    const std::chrono::milliseconds limit = host_upload_time_limit;
    auto client = platform::net::HttpClient::create(
        host_request_client_options(limit, std::move(parts.exchange.authority_pem)));
    if (!client) {
        co_return std::unexpected(std::string(host_request_client_unavailable_text));
    }
    platform::net::HttpRequest http;
    http.method = "POST";
    http.url = request.url.href();
    for (auto& [name, value] : request.headers) {
        http.headers.push_back({name, std::move(value)});
    }
    http.body = std::move(form->body);
    http.total_timeout = limit;
    co_return co_await host_response_read(std::move(*client), std::move(http));
}

}  // namespace

platform::CountingSemaphore& host_upload_buffers() {
    // A function-local static is initialised once, even when two threads make the first call
    // together.
    static platform::CountingSemaphore buffers(host_upload_buffers_at_once);
    return buffers;
}

platform::Task<std::expected<records::HostResponse, std::string>> plugin_host_upload_run(
    HostUploadParts parts, records::HostUpload upload) {
    // No body is passed because the form does not exist yet; the file is held to
    // upload_file_size_limit instead of the body limit for plain requests.
    auto validated = host_request_validate(upload.url, "POST", upload.headers, std::nullopt);
    if (!validated) {
        co_return std::unexpected(std::move(validated.error()));
    }
    // Read before `parts` is moved into the send; the clock must outlive the call.
    platform::Clock& clock = *parts.exchange.clock;
    const auto deadline = clock.now() + host_upload_time_limit;
    auto send = host_upload_send(std::move(parts), std::move(*validated), std::move(upload));
    auto answered = co_await platform::run_until(std::move(send), platform::CancelSignal(), clock, deadline);
    // An empty outer result means the deadline passed; refusals and failures of the upload itself
    // are in the inner one, returned below.
    if (!answered) {
        co_return std::unexpected(std::string(host_upload_timed_out_text));
    }
    co_return std::move(*answered);
}

}  // namespace zuvo::app::plugin_host
