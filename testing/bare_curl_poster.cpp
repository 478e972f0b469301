/*
 * Posts one prepared request again and again on a single libcurl handle. The constructor sets
 * every option once, so a plain post() only performs the transfer and reads the status. The
 * overloads swap in other headers or another body, go through the simpler overload, and then put
 * the prepared values back. Because curl keeps pointers to the URL's neighbours here, the headers
 * and body, those must outlive each transfer that uses them.
 */
#include "testing/bare_curl_poster.hpp"

#include <curl/curl.h>

namespace zuvo::testing {

// Held through a unique_ptr, so the body and answer keep the addresses that curl was given.
struct BareCurlPoster::Handles {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::string authority;
    std::string body;
    std::string answer;
};

namespace {

// Called once per piece of the answer, so it appends; `answer` is whole only when the transfer has
// ended.
std::size_t keep_answer(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

}  // namespace

BareCurlPoster::BareCurlPoster(std::string url, const std::string& authority_pem,
                               const std::vector<std::string>& header_lines, std::string body)
    : m_handles(std::make_unique<Handles>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Handles& handles = *m_handles;
    handles.url = std::move(url);
    handles.authority = authority_pem;
    handles.body = std::move(body);
    handles.easy = curl_easy_init();
    for (const std::string& line : header_lines) {
        handles.headers = curl_slist_append(handles.headers, line.c_str());
    }
    // Keeps curl from waiting for a "100 Continue" before larger bodies, which would add a delay
    // to the measured time.
    handles.headers = curl_slist_append(handles.headers, "Expect:");
    curl_blob authority{handles.authority.data(), handles.authority.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handles.easy, CURLOPT_URL, handles.url.c_str());
    curl_easy_setopt(handles.easy, CURLOPT_CAINFO_BLOB, &authority);
    // An empty proxy string turns proxies off, even when the environment names one.
    curl_easy_setopt(handles.easy, CURLOPT_PROXY, "");
    curl_easy_setopt(handles.easy, CURLOPT_HTTPHEADER, handles.headers);
    curl_easy_setopt(handles.easy, CURLOPT_POSTFIELDS, handles.body.data());
    // The explicit size lets the body hold zero bytes; without it curl would measure the body with
    // strlen.
    curl_easy_setopt(handles.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(handles.body.size()));
    curl_easy_setopt(handles.easy, CURLOPT_WRITEFUNCTION, &keep_answer);
    curl_easy_setopt(handles.easy, CURLOPT_WRITEDATA, &handles.answer);
}

BareCurlPoster::~BareCurlPoster() {
    // The handle goes first because it still refers to the header list.
    curl_easy_cleanup(m_handles->easy);
    curl_slist_free_all(m_handles->headers);
}

long BareCurlPoster::post() {
    // The answer string is reused between posts, so without this the bodies would pile up.
    m_handles->answer.clear();
    if (curl_easy_perform(m_handles->easy) != CURLE_OK) {
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(m_handles->easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// These lines replace the prepared ones entirely, so a caller must pass every header it needs;
// only "Expect:" is added again.
long BareCurlPoster::post(const std::vector<std::string>& header_lines) {
    curl_slist* lines = nullptr;
    for (const std::string& line : header_lines) {
        lines = curl_slist_append(lines, line.c_str());
    }
    lines = curl_slist_append(lines, "Expect:");
    curl_easy_setopt(m_handles->easy, CURLOPT_HTTPHEADER, lines);
    const long status = post();
    // The prepared list goes back before the temporary one is freed, so the handle is not left
    // with a dangling pointer. This happens after a failed transfer too.
    curl_easy_setopt(m_handles->easy, CURLOPT_HTTPHEADER, m_handles->headers);
    curl_slist_free_all(lines);
    return status;
}

// Pointer and size are changed together and restored together; the caller's body is only borrowed
// for this one call.
long BareCurlPoster::post(const std::vector<std::string>& header_lines, const std::string& body) {
    curl_easy_setopt(m_handles->easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(m_handles->easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    const long status = post(header_lines);
    curl_easy_setopt(m_handles->easy, CURLOPT_POSTFIELDS, m_handles->body.data());
    curl_easy_setopt(m_handles->easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(m_handles->body.size()));
    return status;
}

}  // namespace zuvo::testing
