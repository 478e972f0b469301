#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/crypto/event_signing.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/release_signatures.hpp"
#include "plugin-manager/records/plugin_documents.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::plugin_manager::test_support {

inline constexpr std::string_view publisher_secret_hex =
    "0000000000000000000000000000000000000000000000000000000000000003";

// The failure text of a result, or "(accepted)" when it succeeded.
template <class Result>
std::string failure_of(const Result& result) {
    return result.has_value() ? std::string("(accepted)") : result.error();
}

inline records::Manifest plain_manifest(const std::string& id) {
    records::Manifest manifest;
    manifest.id = id;
    manifest.name = "Sample " + id;
    manifest.api_version = 1;
    return manifest;
}

// The compact artifact bytes of a small plugin; `code` tells revisions of one plugin apart.
inline std::string artifact_bytes(const std::string& id, const std::string& code = "export default 1;") {
    return records::encode_artifact_json(
        records::Artifact{plain_manifest(id), code, std::nullopt, std::nullopt, std::nullopt});
}

inline records::ReleaseEvent event_from(const crypto::SignedEvent& signed_event) {
    return records::parse_release_event(crypto::signed_event_json(signed_event).dump()).value();
}

// A release event over the given tags, signed by the test publisher.
inline records::ReleaseEvent signed_event(std::vector<crypto::Tag> tags, std::uint16_t kind = 1064,
                                          std::string content = "") {
    testing::FixedRandomSource random({7});
    const auto secret = testing::secret_from_hex(publisher_secret_hex);
    auto signed_event = crypto::sign_event(secret.bytes(), {1'700'000'000, kind, std::move(tags), content},
                                           1'000'000, random);
    return event_from(signed_event.value());
}

inline records::ReleaseEvent release_signature(std::string_view bytes) {
    return signed_event({{"t", "zuvo-plugin-release-v1"}, {"x", plugin_sha256_hex(bytes)}});
}

// A fresh plugin home with one profile whose registry and artifact files a test writes.
class PluginProfile : public ::testing::Test {
protected:
    PluginProfile() : m_manager(new_plugin_manager(m_home.path(), "default", false).value()) {}

    const PluginManager& manager() const { return m_manager; }
    PluginManager safe_manager() const { return {m_manager.profile_dir, m_manager.profile, true}; }
    const std::filesystem::path& profile_dir() const { return m_manager.profile_dir; }

    // Stores the bytes as an artifact file and answers their revision.
    std::string store_artifact(const std::string& id, std::string_view bytes) {
        const auto revision = plugin_sha256_hex(bytes);
        const auto path = plugin_artifact_path(profile_dir(), id, revision);
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(plugin_write_file_atomically(path, bytes).has_value());
        return revision;
    }

    // An installed entry at a stored revision, signed when asked.
    records::Installed installed(const std::string& id, const std::string& code, bool sign) {
        const auto bytes = artifact_bytes(id, code);
        records::Installed entry;
        entry.manifest = plain_manifest(id);
        entry.current = store_artifact(id, bytes);
        if (sign) {
            entry.current_signature = release_signature(bytes);
        }
        entry.enabled = true;
        return entry;
    }

    // Adds the older revision as the entry's previous one.
    void add_previous(const std::string& id, records::Installed& entry, const std::string& code, bool sign) {
        auto older = installed(id, code, sign);
        entry.previous = older.current;
        entry.previous_signature = older.current_signature;
    }

    void write_registry(const records::Registry& registry) {
        ASSERT_TRUE(write_plugin_registry(profile_dir(), registry).has_value());
    }

    records::Registry registry_on_disk() { return read_plugin_registry(profile_dir()).value(); }

private:
    testing::TemporaryFolder m_home;
    PluginManager m_manager;
};

}  // namespace zuvo::plugin_manager::test_support
