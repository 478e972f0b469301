#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zuvo::testing {

// libcurl and OpenSSL on their own, as the media benchmarks measure the agent client against
// them: one easy handle that keeps its connection to one relay, trusting its authority.
class BareCurlMedia {
public:
    explicit BareCurlMedia(const std::string& authority_pem);
    ~BareCurlMedia();
    BareCurlMedia(const BareCurlMedia&) = delete;
    BareCurlMedia& operator=(const BareCurlMedia&) = delete;

    struct Download {
        long status = 0;
        std::uint64_t size = 0;
        std::string sha256_hex;
    };
    // GETs the URL into the file, hashing the body as it is written; status 0 when it failed.
    Download download(const std::string& url, const std::filesystem::path& file);

    // PUTs the body with the header lines ("Name: value") and reads the whole answer; its status,
    // or 0 when the transfer failed.
    long put(const std::string& url, const std::vector<std::string>& header_lines, const std::string& body);

    struct Handles;

private:
    std::unique_ptr<Handles> m_handles;
};

}  // namespace zuvo::testing
