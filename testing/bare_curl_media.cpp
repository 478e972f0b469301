/*
 * Transfers media with libcurl alone, hashing downloads with OpenSSL as they arrive. download()
 * and put() share one easy handle: each resets it, sets the trusted authority again, and sets its
 * own options. The callbacks get their state from structs on the caller's stack, which works
 * because curl_easy_perform() blocks until the transfer ends. A status of 0 stands for a transfer
 * that did not complete.
 */
#include "testing/bare_curl_media.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

namespace zuvo::testing {

// The authority text lives beside the handle because curl is given a pointer to it, not a copy.
struct BareCurlMedia::Handles {
    CURL* easy = nullptr;
    std::string authority;
};

namespace {

struct DownloadTarget {
    std::FILE* file = nullptr;
    EVP_MD_CTX* hash = nullptr;
    std::uint64_t size = 0;
};

// Writes first and hashes after, so the hash and size cover only bytes the file accepted.
// Returning fewer bytes than curl offered makes it abort the transfer, which leaves the status at
// 0.
std::size_t write_and_hash(char* data, std::size_t size, std::size_t count, void* context) {
    auto* target = static_cast<DownloadTarget*>(context);
    const std::size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, target->file) != bytes) {
        return 0;
    }
    EVP_DigestUpdate(target->hash, data, bytes);
    target->size += bytes;
    return bytes;
}

// Claims the whole chunk so that curl carries on; without a write function curl would print the
// answer to standard output.
std::size_t discard_answer(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

struct PutBody {
    const std::string* body = nullptr;
    std::size_t offset = 0;
};

// Hands over the next piece of the body. With 100000 bytes to send and room for 65536, the first
// call gives 65536 and the second 34464; a further call gives 0, which curl reads as the end.
std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto* source = static_cast<PutBody*>(context);
    const std::size_t room = size * count;
    const std::size_t left = source->body->size() - source->offset;
    const std::size_t taken = left < room ? left : room;
    std::memcpy(buffer, source->body->data() + source->offset, taken);
    source->offset += taken;
    return taken;
}

void trust(CURL* easy, std::string& authority) {
    // NOCOPY makes curl read the string in place, so it must stay unchanged and alive through the
    // transfer.
    curl_blob blob{authority.data(), authority.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

}  // namespace

BareCurlMedia::BareCurlMedia(const std::string& authority_pem) : m_handles(std::make_unique<Handles>()) {
    m_handles->easy = curl_easy_init();
    m_handles->authority = authority_pem;
}

BareCurlMedia::~BareCurlMedia() {
    curl_easy_cleanup(m_handles->easy);
}

BareCurlMedia::Download BareCurlMedia::download(const std::string& url, const std::filesystem::path& file) {
    CURL* easy = m_handles->easy;
    // The reset clears the options, including pointers to the previous call's locals, but keeps
    // live connections open for reuse.
    curl_easy_reset(easy);
    trust(easy, m_handles->authority);
    DownloadTarget target{std::fopen(file.c_str(), "wb"), EVP_MD_CTX_new(), 0};
    EVP_DigestInit_ex(target.hash, EVP_sha256(), nullptr);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_and_hash);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &target);
    Download result;
    // If the file could not be opened, no request is made. An HTTP error such as 404 still counts
    // as a completed transfer: its status is returned and its body is saved and hashed.
    if (target.file != nullptr && curl_easy_perform(easy) == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Runs after a failed transfer too, so the digest then covers whatever arrived before the
    // failure, or empty input.
    EVP_DigestFinal_ex(target.hash, digest, &length);
    EVP_MD_CTX_free(target.hash);
    if (target.file != nullptr) {
        std::fclose(target.file);
    }
    static constexpr char digits[] = "0123456789abcdef";
    for (unsigned int index = 0; index < length; ++index) {
        // High half first: the byte 0xa3 becomes "a3".
        result.sha256_hex += digits[digest[index] >> 4];
        result.sha256_hex += digits[digest[index] & 15];
    }
    result.size = target.size;
    return result;
}

long BareCurlMedia::put(const std::string& url, const std::vector<std::string>& header_lines,
                        const std::string& body) {
    CURL* easy = m_handles->easy;
    curl_easy_reset(easy);
    trust(easy, m_handles->authority);
    // An empty "Expect:" stops curl from sending "Expect: 100-continue" and waiting for a reply
    // before the body.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const auto& line : header_lines) {
        headers = curl_slist_append(headers, line.c_str());
    }
    PutBody source{&body, 0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // Gives curl the length in advance, so it can announce it to the server.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(easy, CURLOPT_READDATA, &source);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard_answer);
    long status = 0;
    if (curl_easy_perform(easy) == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    }
    // curl does not copy the list, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    return status;
}

}  // namespace zuvo::testing
