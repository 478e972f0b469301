// The HTTP client on libcurl's multi interface: one transfer thread, one connection cache.

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "core/secret.hpp"
#include "core/text/ascii_case.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/http_request_check.hpp"
#include "platform/net/trusted_certificates.hpp"

namespace zuvo::platform::net {
namespace {

constexpr std::size_t idle_handle_limit = 32;
constexpr int poll_interval_milliseconds = 1000;
// What curl asks of a pulled body at a time, so that one piece of a source fits one read.
constexpr std::size_t body_piece_bytes = 65'536;

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

struct Transfer {
    TransferId id = 0;
    CURL* easy = nullptr;
    HttpRequest request;
    curl_slist* header_list = nullptr;
    std::shared_ptr<HttpResponseSink> sink;
    std::function<void(HttpTransferResult)> finished;
    HttpResponseHead head;
    bool head_delivered = false;
    bool stopped_by_sink = false;
    bool paused = false;
    // The piece of a pulled body that curl has not taken yet.
    std::vector<std::byte> pending_body;
    std::size_t pending_offset = 0;
    bool body_ended = false;
    std::optional<std::string> body_failure;
    char error_text[CURL_ERROR_SIZE] = {};

    // The body and the headers may carry a password, a key or a bearer token.
    ~Transfer() {
        for (curl_slist* line = header_list; line != nullptr; line = line->next) {
            OPENSSL_cleanse(line->data, std::strlen(line->data));
        }
        curl_slist_free_all(header_list);
        if (request.body) {
            wipe_string(*request.body);
        }
        for (HttpHeader& header : request.headers) {
            wipe_string(header.value);
        }
    }
};

// libcurl's resolve entry: "host:port:address,address".
std::string pinned_host_entry(const PinnedHost& pinned) {
    std::string entry = pinned.host + ":" + std::to_string(pinned.port) + ":";
    for (std::size_t index = 0; index < pinned.addresses.size(); ++index) {
        entry += (index == 0 ? "" : ",") + pinned.addresses[index];
    }
    return entry;
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient(HttpClientOptions options, CURLM* multi, TrustedCertificates trusted)
        : m_options(std::move(options)), m_multi(multi), m_trusted(std::move(trusted)) {
        if (m_options.pinned_host) {
            m_pinned_host = curl_slist_append(nullptr, pinned_host_entry(*m_options.pinned_host).c_str());
            if (m_pinned_host == nullptr) {
                throw std::bad_alloc();
            }
        }
        for (const std::string& entry : m_options.connect_to) {
            curl_slist* extended = curl_slist_append(m_connect_to, entry.c_str());
            if (extended == nullptr) {
                curl_slist_free_all(m_connect_to);
                curl_slist_free_all(m_pinned_host);
                throw std::bad_alloc();
            }
            m_connect_to = extended;
        }
        m_thread = std::thread([this] { run_transfers(); });
    }

    ~CurlHttpClient() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        for (CURL* easy : m_idle_handles) {
            curl_easy_cleanup(easy);
        }
        curl_multi_cleanup(m_multi);
        curl_slist_free_all(m_pinned_host);
        curl_slist_free_all(m_connect_to);
    }

    TransferId start(HttpRequest request, std::shared_ptr<HttpResponseSink> sink,
                     std::function<void(HttpTransferResult)> finished) override {
        auto transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        transfer->sink = std::move(sink);
        transfer->finished = std::move(finished);
        TransferId id = 0;
        {
            const std::lock_guard lock(m_mutex);
            id = ++m_last_id;
            transfer->id = id;
            m_submitted.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
        return id;
    }

    void cancel(TransferId transfer) override {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled.push_back(transfer);
        }
        curl_multi_wakeup(m_multi);
    }

    void resume(TransferId transfer) override {
        {
            const std::lock_guard lock(m_mutex);
            m_resumed.push_back(transfer);
        }
        curl_multi_wakeup(m_multi);
    }

    std::uint64_t connections_opened() const override { return m_connections.load(); }

private:
    static std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        if (transfer.head_delivered) {
            return length;  // trailers of a chunked body
        }
        if (line.starts_with("HTTP/")) {
            transfer.head = {};
            return length;
        }
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) {
                return length;  // an interim answer; the real one follows
            }
            transfer.head.status = static_cast<std::uint16_t>(status);
            transfer.head_delivered = true;
            if (transfer.sink->accept_head(transfer.head) == SinkDecision::Stop) {
                transfer.stopped_by_sink = true;
                return 0;
            }
            return length;
        }
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') &&
            !transfer.head.headers.empty()) {
            HttpHeader& last = transfer.head.headers.back();
            last.value.append(" ").append(trim_blanks(line));
            return length;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return length;
        }
        HttpHeader header{std::string(line.substr(0, colon)),
                          std::string(trim_blanks(line.substr(colon + 1)))};
        if (zuvo::text::equals_ignoring_ascii_case(header.name, "content-length") &&
            !transfer.head.content_length) {
            std::uint64_t announced = 0;
            const char* end = header.value.data() + header.value.size();
            const auto [position, error] = std::from_chars(header.value.data(), end, announced);
            if (error == std::errc() && position == end) {
                transfer.head.content_length = announced;
            }
        }
        transfer.head.headers.push_back(std::move(header));
        return length;
    }

    static std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        switch (transfer.sink->accept_body(std::span<const char>(data, length))) {
            case SinkDecision::Continue:
                return length;
            case SinkDecision::Pause:
                transfer.paused = true;
                return CURL_WRITEFUNC_PAUSE;
            case SinkDecision::Stop:
                break;
        }
        transfer.stopped_by_sink = true;
        return 0;
    }

    static std::size_t send_body(char* buffer, std::size_t size, std::size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        while (transfer.pending_offset == transfer.pending_body.size()) {
            if (transfer.body_ended) {
                return 0;
            }
            auto piece = transfer.request.body_source->pull();
            if (!piece) {
                transfer.body_failure = std::move(piece.error());
                transfer.body_ended = true;
                return CURL_READFUNC_ABORT;
            }
            if (piece->empty()) {
                transfer.body_ended = true;
                return 0;
            }
            transfer.pending_body = std::move(*piece);
            transfer.pending_offset = 0;
        }
        const std::size_t taken =
            std::min(size * count, transfer.pending_body.size() - transfer.pending_offset);
        std::memcpy(buffer, transfer.pending_body.data() + transfer.pending_offset, taken);
        transfer.pending_offset += taken;
        return taken;
    }

    static CURLcode use_trusted_certificates(CURL*, void* ssl_context, void* client_pointer) {
        auto& client = *static_cast<CurlHttpClient*>(client_pointer);
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), client.m_trusted.get());
        return CURLE_OK;
    }

    // An idle handle is kept with the client's own options already set, so that a request sets
    // only what is its own while the caller waits.
    CURL* take_handle() {
        if (m_idle_handles.empty()) {
            CURL* easy = curl_easy_init();
            if (easy != nullptr) {
                set_client_options(easy);
            }
            return easy;
        }
        CURL* easy = m_idle_handles.back();
        m_idle_handles.pop_back();
        return easy;
    }

    void return_handle(CURL* easy) {
        if (m_idle_handles.size() < idle_handle_limit) {
            curl_easy_reset(easy);
            set_client_options(easy);
            m_idle_handles.push_back(easy);
        } else {
            curl_easy_cleanup(easy);
        }
    }

    // What every request of this client shares.
    void set_client_options(CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        if (!m_options.environment_proxy) {
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        }
        if (m_options.http_1_1_only) {
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(m_options.connect_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(m_options.idle_connection_age.count()));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &receive_header);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &receive_body);
        if (m_options.fresh_connection_per_request) {
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        }
        if (m_pinned_host != nullptr) {
            curl_easy_setopt(easy, CURLOPT_RESOLVE, m_pinned_host);
        }
        if (m_connect_to != nullptr) {
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, m_connect_to);
        }
        // The client's own store replaces the one libcurl would read from the files again for
        // every new connection.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_trusted_certificates);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }

    bool configure(Transfer& transfer) {
        CURL* easy = transfer.easy;
        const HttpRequest& request = transfer.request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        const auto total_timeout = request.total_timeout.value_or(m_options.total_timeout);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_text);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);

        bool has_content_type = false;
        bool has_accept = false;
        for (const HttpHeader& header : request.headers) {
            has_content_type =
                has_content_type || zuvo::text::equals_ignoring_ascii_case(header.name, "content-type");
            has_accept = has_accept || zuvo::text::equals_ignoring_ascii_case(header.name, "accept");
            // libcurl drops "name: " with nothing after it; "name;" is its form for an empty value.
            const bool blank = header.value.find_first_not_of(" \t") == std::string::npos;
            std::string line = blank ? header.name + ";" : header.name + ": " + header.value;
            curl_slist* extended = curl_slist_append(transfer.header_list, line.c_str());
            wipe_string(line);
            if (extended == nullptr) {
                return false;
            }
            transfer.header_list = extended;
        }
        // No "Expect: 100-continue" round trip, and no form content type nobody asked for.
        std::vector<const char*> suppressed = {"Expect:"};
        if ((request.body || request.body_source) && !has_content_type) {
            suppressed.push_back("Content-Type:");
        }
        if (!m_options.default_accept && !has_accept) {
            suppressed.push_back("Accept:");
        }
        for (const char* line : suppressed) {
            curl_slist* extended = curl_slist_append(transfer.header_list, line);
            if (extended == nullptr) {
                return false;
            }
            transfer.header_list = extended;
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_list);

        if (request.body_source) {
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                             static_cast<curl_off_t>(request.body_source->length()));
            curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(body_piece_bytes));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &send_body);
            curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
            if (request.method != "PUT") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            }
        } else if (request.body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
            if (request.method != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            }
        } else if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        return true;
    }

    // The caller learns of the end first; putting the handle back and wiping the request follow
    // while it takes up the answer.
    void finish(std::unique_ptr<Transfer> transfer, HttpTransferResult result) {
        auto finished = std::move(transfer->finished);
        finished(std::move(result));
        if (transfer->easy != nullptr) {
            curl_multi_remove_handle(m_multi, transfer->easy);
            return_handle(transfer->easy);
            transfer->easy = nullptr;
        }
    }

    void begin(std::unique_ptr<Transfer> transfer) {
        if (auto refused = refused_request(transfer->request)) {
            finish(std::move(transfer), {HttpTransferOutcome::FailedBeforeHead, std::move(*refused)});
            return;
        }
        transfer->easy = take_handle();
        if (transfer->easy == nullptr || !configure(*transfer) ||
            curl_multi_add_handle(m_multi, transfer->easy) != CURLM_OK) {
            finish(std::move(transfer),
                   {HttpTransferOutcome::FailedBeforeHead, "Could not start the transfer"});
            return;
        }
        CURL* easy = transfer->easy;
        m_active.emplace(easy, std::move(transfer));
    }

    void end_cancelled(TransferId id) {
        for (auto position = m_active.begin(); position != m_active.end(); ++position) {
            if (position->second->id == id) {
                std::unique_ptr<Transfer> transfer = std::move(position->second);
                m_active.erase(position);
                finish(std::move(transfer), {HttpTransferOutcome::Cancelled, "Cancelled"});
                return;
            }
        }
    }

    void resume_paused(TransferId id) {
        for (auto& [easy, transfer] : m_active) {
            if (transfer->id == id && transfer->paused) {
                transfer->paused = false;
                // Offers the held chunk again at once; the sink may pause once more.
                curl_easy_pause(easy, CURLPAUSE_CONT);
                return;
            }
        }
    }

    void end_completed(CURL* easy, CURLcode code) {
        const auto position = m_active.find(easy);
        if (position == m_active.end()) {
            return;
        }
        std::unique_ptr<Transfer> transfer = std::move(position->second);
        m_active.erase(position);
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        m_connections += static_cast<std::uint64_t>(connects);

        HttpTransferResult result;
        result.detail = curl_easy_strerror(code);
        if (transfer->error_text[0] != '\0') {
            result.detail.append(": ").append(transfer->error_text);
        }
        if (transfer->body_failure) {
            result.detail.append(": ").append(*transfer->body_failure);
        }
        if (transfer->stopped_by_sink) {
            result.outcome = HttpTransferOutcome::StoppedBySink;
        } else if (!transfer->head_delivered) {
            result.outcome = HttpTransferOutcome::FailedBeforeHead;
        } else if (code != CURLE_OK) {
            result.outcome = HttpTransferOutcome::FailedDuringBody;
        } else {
            result.outcome = HttpTransferOutcome::Completed;
        }
        finish(std::move(transfer), std::move(result));
    }

    void run_transfers() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> submitted;
            std::vector<TransferId> cancelled;
            std::vector<TransferId> resumed;
            bool stopping = false;
            {
                const std::lock_guard lock(m_mutex);
                submitted.swap(m_submitted);
                cancelled.swap(m_cancelled);
                resumed.swap(m_resumed);
                stopping = m_stopping;
            }
            for (auto& transfer : submitted) {
                begin(std::move(transfer));
            }
            for (const TransferId id : cancelled) {
                end_cancelled(id);
            }
            for (const TransferId id : resumed) {
                resume_paused(id);
            }
            if (stopping) {
                while (!m_active.empty()) {
                    end_cancelled(m_active.begin()->second->id);
                }
                return;
            }
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int remaining = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &remaining)) {
                if (message->msg == CURLMSG_DONE) {
                    end_completed(message->easy_handle, message->data.result);
                }
            }
            curl_multi_poll(m_multi, nullptr, 0, poll_interval_milliseconds, nullptr);
        }
    }

    HttpClientOptions m_options;
    CURLM* m_multi;
    TrustedCertificates m_trusted;
    curl_slist* m_pinned_host = nullptr;
    curl_slist* m_connect_to = nullptr;
    std::thread m_thread;
    std::atomic<std::uint64_t> m_connections{0};

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Transfer>> m_submitted;
    std::vector<TransferId> m_cancelled;
    std::vector<TransferId> m_resumed;
    TransferId m_last_id = 0;
    bool m_stopping = false;

    // Touched by the transfer thread only.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> m_active;
    std::vector<CURL*> m_idle_handles;
};

std::expected<void, std::string> initialise_curl() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        return std::unexpected(std::string("Could not initialise libcurl: ") + curl_easy_strerror(code));
    }
    return {};
}

}  // namespace

constexpr long idle_connection_limit = 64;

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientOptions options) {
    if (auto initialised = initialise_curl(); !initialised) {
        return std::unexpected(initialised.error());
    }
    auto trusted = trusted_certificates(options.additional_certificate_authority_pem);
    if (!trusted) {
        return std::unexpected(trusted.error());
    }
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
        return std::unexpected("Could not create the libcurl transfer handle");
    }
    // A fixed cache size: by default libcurl sizes it from the transfers running at the moment,
    // so idle connections would be closed just as a burst of requests ends.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, idle_connection_limit);
    try {
        return std::make_shared<CurlHttpClient>(std::move(options), multi, std::move(*trusted));
    } catch (const std::exception& error) {
        curl_multi_cleanup(multi);
        return std::unexpected(std::string("Could not start the HTTP transfer thread: ") + error.what());
    }
}

}  // namespace zuvo::platform::net
