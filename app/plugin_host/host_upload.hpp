#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/desktop/folder_text.hpp"
#include "app/plugin_host/host_request.hpp"
#include "platform/counting_semaphore.hpp"

// A plugin's upload of one archive from the home folder, as a multipart form, to an origin its
// manifest declares.
namespace zuvo::app::plugin_host {

inline constexpr std::chrono::seconds host_upload_time_limit{180};
inline constexpr std::string_view host_upload_timed_out_text = "Host upload timed out";
// Uploads holding a file's bytes at once; the others wait for a turn within their time limit.
inline constexpr std::size_t host_upload_buffers_at_once = 2;

// Once for the whole application.
platform::CountingSemaphore& host_upload_buffers();

struct HostUploadParts {
    HostExchange exchange;
    boost::asio::any_io_executor blocking;
    // HOME, and only it.
    desktop::EnvironmentLookup environment;
    platform::CountingSemaphore* buffers = nullptr;
    // Called on the blocking worker between the file's check and its read; tests change the
    // file there.
    std::function<void()> after_check;
};

// The request rules as a POST without a body, then 180 seconds ("Host upload timed out") over
// the lookup, the file rules, the read into the form and the exchange.
platform::Task<std::expected<records::HostResponse, std::string>> plugin_host_upload_run(
    HostUploadParts parts, records::HostUpload upload);

}  // namespace zuvo::app::plugin_host
