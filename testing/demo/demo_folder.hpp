#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/relay/test_certificates.hpp"

namespace zuvo::testing::demo {

// What the demo peers keep in their folder between runs: JSON documents (the keys, ports and ids
// of "state.json", each relay's events, the accounts) and the certificate authority with the
// server certificate and key it signed.
class DemoFolder {
public:
    explicit DemoFolder(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }
    // The document kept under `name`, or null when there is none yet.
    nlohmann::json read(const std::string& name) const;
    // Replaces the document under `name` whole: written beside it, then renamed over it, so that a
    // stop halfway leaves the last whole one.
    std::expected<void, std::string> write(const std::string& name, const nlohmann::json& document) const;
    // The certificates of the last run, or new ones, kept for the next (authority.pem,
    // server-certificate.pem, server-key.pem).
    std::expected<TestCertificates, std::string> certificates() const;

private:
    std::filesystem::path m_path;
};

}  // namespace zuvo::testing::demo
