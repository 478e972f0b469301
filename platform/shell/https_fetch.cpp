/*
 * Performs one blocking GET with libcurl and collects the body in memory up to a limit. libcurl
 * passes each chunk to `append_body`, which shares a `Download` with the caller; that record tells
 * a body over the limit from other transfer failures.
 */
#include "platform/shell/https_fetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace zuvo::platform::shell {
namespace {

struct Download {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

std::size_t append_body(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto* download = static_cast<Download*>(data);
    const std::size_t length = size * count;
    // Checked before appending, so the body never grows past the limit; one of exactly `limit`
    // bytes is accepted.
    if (download->body.size() + length > download->limit) {
        download->too_large = true;
        // Taking fewer bytes than offered makes libcurl abort the transfer.
        return 0;
    }
    download->body.append(bytes, length);
    return length;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

std::expected<std::string, std::string> fetch_https(const std::string& url, const FetchLimits& limits) {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        return std::unexpected("Could not start an HTTP request");
    }
    Download download;
    download.limit = limits.largest_body;
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a multi-threaded
    // program.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.time_limit.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    const CURLcode result = curl_easy_perform(curl);
    // Tested before `result`, which would report this abort only as a generic write error.
    if (download.too_large) {
        return std::unexpected("The download is larger than allowed");
    }
    if (result != CURLE_OK) {
        return std::unexpected(std::string(curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return std::unexpected("The server answered with status " + std::to_string(status));
    }
    // A member is not moved implicitly on return, so this avoids copying the body.
    return std::move(download.body);
}

}  // namespace zuvo::platform::shell
