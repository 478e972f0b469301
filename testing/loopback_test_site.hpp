#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zuvo::testing {

// One request as the site received it.
struct SiteRequest {
    std::string method;
    // The request target, query included.
    std::string target;
    std::map<std::string, std::string> headers;
};

struct SitePage {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A plain-HTTP website on 127.0.0.1 for the tests of web views: scripted pages by path (the
// query ignored) and a log of every request, which pages report into by fetching "/report?...".
// One connection at a time, each closed after its answer, on a thread of its own.
class LoopbackTestSite {
public:
    static std::expected<std::unique_ptr<LoopbackTestSite>, std::string> start();
    LoopbackTestSite(const LoopbackTestSite&) = delete;
    LoopbackTestSite& operator=(const LoopbackTestSite&) = delete;
    ~LoopbackTestSite();

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    [[nodiscard]] std::string url(std::string_view path) const;

    // Unknown paths answer 404.
    void set_page(std::string path, SitePage page);
    void set_html(std::string path, std::string html);

    [[nodiscard]] std::vector<SiteRequest> requests() const;
    // The first request whose target starts with the prefix, waiting up to `limit`.
    std::optional<SiteRequest> wait_for(std::string_view target_prefix,
                                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    LoopbackTestSite(int listener, std::uint16_t port);
    void serve();
    SitePage answer(const SiteRequest& request) const;

    int m_listener = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logged;
    std::map<std::string, SitePage, std::less<>> m_pages;
    std::vector<SiteRequest> m_requests;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace zuvo::testing
