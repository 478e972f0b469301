/*
 * Keeps JSON documents and TLS material as plain files in one folder. A document is written to a
 * neighbouring file and renamed into place, while the three certificate files are reused only as a
 * complete set. The class holds nothing but the path, so each call looks at the disk afresh.
 */
#include "testing/demo/demo_folder.hpp"

#include <fstream>
#include <system_error>

#include "testing/test_files.hpp"

namespace zuvo::testing::demo {

nlohmann::json DemoFolder::read(const std::string& name) const {
    const std::filesystem::path file = m_path / name;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return nullptr;
    }
    // Parsing is told not to throw: a damaged document comes back as a discarded value, which
    // is_discarded() detects and which differs from the null of a missing file.
    return nlohmann::json::parse(testing::read_file(file), nullptr, false);
}

std::expected<void, std::string> DemoFolder::write(const std::string& name,
                                                   const nlohmann::json& document) const {
    const std::filesystem::path file = m_path / name;
    const std::filesystem::path partial = m_path / (name + ".partial");
    {
        // The inner scope closes the stream before the rename. The flush brings a write error to
        // light while the old document is still in place.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << document.dump() << "\n";
        if (!out.flush()) {
            return std::unexpected("cannot write " + partial.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) {
        return std::unexpected("cannot keep " + file.string() + ": " + error.message());
    }
    return {};
}

std::expected<TestCertificates, std::string> DemoFolder::certificates() const {
    const std::filesystem::path authority = m_path / "authority.pem";
    const std::filesystem::path certificate = m_path / "server-certificate.pem";
    const std::filesystem::path key = m_path / "server-key.pem";
    std::error_code error;
    // One missing file means a whole new set, since the server certificate and key belong together
    // and only their own authority vouches for them.
    if (std::filesystem::exists(authority, error) && std::filesystem::exists(certificate, error) &&
        std::filesystem::exists(key, error)) {
        return TestCertificates{testing::read_file(authority), testing::read_file(certificate),
                                testing::read_file(key)};
    }
    auto made = make_test_certificates();
    if (!made) {
        return made;
    }
    std::filesystem::create_directories(m_path, error);
    testing::write_file(key, made->server_key_pem);
    std::filesystem::permissions(
        key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    testing::write_file(certificate, made->server_certificate_pem);
    testing::write_file(authority, made->authority_pem);
    return made;
}

}  // namespace zuvo::testing::demo
