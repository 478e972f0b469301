#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zuvo::testing {

// libcurl on its own, as benchmarks measure the client against it: one easy handle posting the
// same body with the same ready header lines to one URL, over the connection it keeps.
class BareCurlPoster {
public:
    BareCurlPoster(std::string url, const std::string& authority_pem,
                   const std::vector<std::string>& header_lines, std::string body);
    ~BareCurlPoster();
    BareCurlPoster(const BareCurlPoster&) = delete;
    BareCurlPoster& operator=(const BareCurlPoster&) = delete;

    // Posts once and reads the whole answer; its status, or 0 when the transfer failed.
    long post();
    // The same with these header lines instead of the ones given at construction.
    long post(const std::vector<std::string>& header_lines);
    // The same with this body too.
    long post(const std::vector<std::string>& header_lines, const std::string& body);

    struct Handles;

private:
    std::unique_ptr<Handles> m_handles;
};

}  // namespace zuvo::testing
