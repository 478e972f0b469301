#include "testing/loopback_test_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace zuvo::testing {
namespace {

std::string lowercase_header_name(std::string text) {
    // `tolower` is undefined for most negative values, hence the unsigned parameter.
    std::ranges::transform(text, text.begin(), [](unsigned char byte) { return std::tolower(byte); });
    return text;
}

std::optional<SiteRequest> parse_site_request(const std::string& head) {
    std::istringstream lines(head);
    std::string line;
    if (!std::getline(lines, line)) {
        return std::nullopt;
    }
    SiteRequest request;
    std::istringstream first(line);
    first >> request.method >> request.target;
    // Lines keep their carriage return, so the blank line that ends the head is just that
    // character. `Host: a` is stored as `host` with `a`; a repeated name keeps its last value.
    while (std::getline(lines, line) && line != "\r") {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        request.headers[lowercase_header_name(line.substr(0, colon))] = value;
    }
    return request;
}

std::string site_status_text(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

}  // namespace

std::expected<std::unique_ptr<LoopbackTestSite>, std::string> LoopbackTestSite::start() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, which `getsockname` then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(std::string("listen: ") + std::strerror(errno));
    }
    return std::unique_ptr<LoopbackTestSite>(new LoopbackTestSite(listener, ntohs(address.sin_port)));
}

// The thread runs `serve` as soon as it is built, so the members that uses have to be declared
// ahead of `m_thread`.
LoopbackTestSite::LoopbackTestSite(int listener, std::uint16_t port)
    : m_listener(listener), m_port(port), m_thread([this] { serve(); }) {}

LoopbackTestSite::~LoopbackTestSite() {
    // The flag is set first so that the failing accept finds it. The listener is closed only after
    // the join, as its number could otherwise be reused while the thread still uses it.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::string LoopbackTestSite::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void LoopbackTestSite::set_page(std::string path, SitePage page) {
    std::lock_guard lock(m_mutex);
    m_pages[std::move(path)] = std::move(page);
}

void LoopbackTestSite::set_html(std::string path, std::string html) {
    set_page(std::move(path), SitePage{200, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(html)});
}

std::vector<SiteRequest> LoopbackTestSite::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<SiteRequest> LoopbackTestSite::wait_for(std::string_view target_prefix,
                                                      std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    std::optional<SiteRequest> found;
    m_logged.wait_for(lock, limit, [&] {
        const auto match = std::ranges::find_if(m_requests, [target_prefix](const SiteRequest& request) {
            return request.target.starts_with(target_prefix);
        });
        // The oldest match is copied and stays in the log, so asking again gives the same request.
        if (match != m_requests.end()) {
            found = *match;
        }
        return found.has_value();
    });
    return found;
}

SitePage LoopbackTestSite::answer(const SiteRequest& request) const {
    // `/a?x=1` looks up `/a`; without a query, `npos` keeps the whole target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::lock_guard lock(m_mutex);
    const auto page = m_pages.find(path);
    if (page == m_pages.end()) {
        return SitePage{404, {{"Content-Type", "text/plain"}}, "not found"};
    }
    // Returned by value, so a later `set_page` cannot change a response being sent.
    return page->second;
}

void LoopbackTestSite::serve() {
    while (!m_stopping) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (m_stopping || errno != EINTR) {
                return;
            }
            continue;
        }
        std::string head;
        char buffer[4096];
        // The head may arrive in pieces. A client that closes before sending anything leaves it
        // empty, and then nothing is logged or answered.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(count));
        }
        if (auto request = parse_site_request(head)) {
            // `answer` locks the mutex itself, so it is called outside the lock. Logging before
            // sending means that a client holding the response can count on its request being in
            // the log.
            const SitePage page = answer(*request);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(std::move(*request));
            }
            m_logged.notify_all();
            std::string response = "HTTP/1.1 " + std::to_string(page.status) + " " +
                                   site_status_text(page.status) +
                                   "\r\nContent-Length: " + std::to_string(page.body.size()) +
                                   "\r\nCache-Control: no-store\r\nConnection: close\r\n";
            for (const auto& [name, value] : page.headers) {
                response += name + ": " + value + "\r\n";
            }
            response += "\r\n" + page.body;
            std::size_t sent = 0;
            while (sent < response.size()) {
                // `MSG_NOSIGNAL` turns a vanished client into an error instead of a SIGPIPE, which
                // by default would end the test process. `send` may take part of the data, hence
                // the offset.
                const ssize_t count =
                    ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (count <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(count);
            }
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}

}  // namespace zuvo::testing
