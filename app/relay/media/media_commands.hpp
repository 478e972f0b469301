#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::relay::media {

// Opens an upload intake under `id` for a file of `size` bytes.
boost::asio::awaitable<dispatch::CommandResult> relay_upload_begin(dispatch::CommandInvocation invocation);
// Appends the raw body to the intake named by "x-zuvo-upload-id" at "x-zuvo-upload-offset"; any
// failed piece ends the upload.
boost::asio::awaitable<dispatch::CommandResult> relay_upload_chunk(dispatch::CommandInvocation invocation);
// Takes the completed spool of "x-zuvo-upload-id", prepares it with ffmpeg when
// "x-zuvo-preparation" asks, and sends it to the community relay; the answer is the relay's, or
// the local one of a failed preparation. Whatever happens after the id check, the upload is over.
boost::asio::awaitable<dispatch::CommandResult> relay_upload(dispatch::CommandInvocation invocation);
// Saves the raw body into Downloads under the percent-encoded name of "x-zuvo-file-name" (an
// agent's ".agent.png" or ".agent.json" report) and answers the saved file's path.
boost::asio::awaitable<dispatch::CommandResult> file_download(dispatch::CommandInvocation invocation);
// Fetches the relay attachment behind the local media URL `source` and saves it into Downloads
// under `name`, marked with its relay address. The main window may save any attachment, the
// huddle window only one its current view offers.
boost::asio::awaitable<dispatch::CommandResult> media_download(dispatch::CommandInvocation invocation);
// Fetches the relay image behind the local media URL `source`, decodes it and puts it on the
// system clipboard.
boost::asio::awaitable<dispatch::CommandResult> media_copy_image(dispatch::CommandInvocation invocation);
// Abandons the upload `id`, whatever stage it is at, or before it begins.
dispatch::CommandResult relay_upload_cancel(dispatch::CommandInvocation& invocation);
// The stream server's base URL as a JSON string; null when the server did not start.
dispatch::CommandResult media_stream_base(dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::relay::media
