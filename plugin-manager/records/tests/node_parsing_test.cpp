/*
 * Draws random plugin artifacts, release events and registries and checks each in two ways: the
 * project's own parser must read an equal record back from the written bytes, and Node must read
 * the same JSON value from them. The fixture builds the records and gathers the written documents
 * in one list. The Node program runs once, after all rounds, and its answers are matched to the
 * documents by position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/json/parse.hpp"
#include "plugin-manager/records/plugin_documents.hpp"
#include "testing/node_judge.hpp"

namespace {

namespace records = zuvo::plugin_manager::records;

class WrittenRecords : public ::testing::Test {
protected:
    // The length handed on runs from 0 to longest - 1, so text(20) asks for at most 19 and empty
    // strings are drawn too. The argument must not be zero, since a remainder by zero is
    // undefined.
    std::string text(std::size_t longest) {
        return zuvo::testing::random_text(m_engine, m_engine() % longest);
    }

    records::Manifest manifest() {
        records::Manifest manifest;
        manifest.id = text(20);
        manifest.name = text(40);
        manifest.api_version = static_cast<std::uint32_t>(m_engine());
        // About half the manifests go without a description, so both the present and the absent
        // member get written.
        if (m_engine() % 2 == 0) {
            manifest.description = text(200);
        }
        manifest.discovery = records::Discovery{text(10), {text(10), text(10)}};
        records::HostGrants host;
        host.agent_hooks = {text(10)};
        host.commands = {{text(10), text(10), {text(10), text(10)}, std::nullopt, 4096}};
        host.network_origins = {text(30)};
        host.processes = {{text(10), text(10), {}, true}};
        host.mcp = true;
        manifest.host = host;
        return manifest;
    }

    records::ReleaseEvent event() {
        records::ReleaseEvent event;
        std::generate(event.id.bytes.begin(), event.id.bytes.end(), [&] { return m_engine() & 0xFF; });
        std::generate(event.pubkey.bytes.begin(), event.pubkey.bytes.end(),
                      [&] { return m_engine() & 0xFF; });
        std::generate(event.sig.bytes.begin(), event.sig.bytes.end(), [&] { return m_engine() & 0xFF; });
        // Can exceed 32 bits, yet stays far below 2^53, up to which a JavaScript number holds
        // integers exactly.
        event.created_at = m_engine() % 10'000'000'000;
        event.kind = 1064;
        event.tags.list = {{"t", "zuvo-plugin-release-v1"}, {text(64), text(64), text(5)}};
        event.content = text(100);
        return event;
    }

    // Written documents travel one per line: the pretty layout's line breaks stand between tokens
    // only (strings escape theirs), so a space in their place leaves the same JSON value.
    void send(std::string document) {
        std::replace(document.begin(), document.end(), '\n', ' ');
        m_written.push_back(std::move(document));
    }

    // Seeded afresh for each test object, so every run draws other records; the comparison with
    // Node therefore prints the whole document when it fails.
    std::mt19937_64 m_engine{std::random_device{}()};
    std::vector<std::string> m_written;
};

TEST_F(WrittenRecords, ReadBackEqualAndParseInNodeToTheSameValue) {
    for (int round = 0; round < 20; ++round) {
        records::Artifact artifact{manifest(), text(4000), text(300), std::nullopt, text(50)};
        const std::string artifact_bytes = records::encode_artifact_json(artifact);
        EXPECT_EQ(records::parse_plugin_artifact_bytes(artifact_bytes).value(), artifact);
        send(artifact_bytes);

        const records::ReleaseEvent signature = event();
        const std::string event_bytes = records::encode_release_event_json(signature);
        EXPECT_EQ(records::parse_release_event(event_bytes).value(), signature);
        send(event_bytes);

        records::Registry registry;
        registry.bundled_overrides[text(20)] = true;
        records::Installed entry;
        entry.manifest = manifest();
        entry.current = text(64);
        entry.current_signature = signature;
        // The two source fields take different alternatives, root and path here, repository,
        // reference and path below, so the reader must tell them apart by their members.
        entry.current_source = records::ReloadSource{text(40), text(20)};
        entry.previous = text(64);
        entry.previous_source = records::GitSource{text(40), text(10), text(20)};
        entry.enabled = true;
        entry.icon_png_revision = text(64);
        registry.installed[entry.manifest.id] = entry;
        const std::string document = records::serialize_plugin_registry(registry).value();
        EXPECT_EQ(records::parse_plugin_registry(document).value(), registry);
        send(document);
    }

    const std::vector<std::string> answers = zuvo::testing::run_node_judge("json_values.mjs", m_written);
    // Must stop the test on a mismatch, because the loop indexes m_written by the position of the
    // answer.
    ASSERT_EQ(answers.size(), m_written.size());
    for (std::size_t index = 0; index < answers.size(); ++index) {
        const auto ours = zuvo::json::parse(m_written[index]);
        const auto node = zuvo::json::parse(answers[index]);
        ASSERT_TRUE(ours && node) << m_written[index] << "\n  Node: " << answers[index];
        // Compares parsed values, not text, so spacing or escapes that Node writes differently do
        // not count.
        EXPECT_EQ(*ours, *node) << m_written[index] << "\n  Node: " << answers[index];
    }
}

}  // namespace
