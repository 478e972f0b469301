/*
 * Checks artifact digests and the signed release events that vouch for them. A digest computed
 * from the artifact bytes goes into the event's x tag, so verification has to tie bytes, tag and
 * signature together. Two tests take their reference from outside the library, one from sha256sum
 * and one from a Node script that signs; the others build events with signed_event, alter one
 * property and compare the exact failure text. The last test covers the size limits and content
 * rules around that check.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/release_signatures.hpp"
#include "plugin-manager/lib/tests/plugin_profile.hpp"
#include "testing/child_process.hpp"
#include "testing/node_judge.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace {

using namespace zuvo::plugin_manager;
using test_support::artifact_bytes;
using test_support::signed_event;

constexpr std::string_view release_tag = "zuvo-plugin-release-v1";

TEST(PluginRevision, EqualsSha256sumOfTheFile) {
    zuvo::testing::TemporaryFolder folder;
    const auto bytes = artifact_bytes("acme.notes", std::string(100'000, 'q'));
    zuvo::testing::write_file(folder / "artifact.json", bytes);
    // The tool prints the digest before the file name, so the first 64 characters are the hex
    // digest.
    const auto sum = zuvo::testing::command_output("sha256sum " + (folder / "artifact.json").string());
    EXPECT_EQ(sum.substr(0, 64), plugin_sha256_hex(bytes));
}

TEST(VerifyPluginRelease, NodeSignedReleasesVerify) {
    const auto bytes = artifact_bytes("acme.notes");
    const auto digest = plugin_sha256_hex(bytes);
    // The additional d tag shows that tags other than t and x do not stop a release from
    // verifying.
    const nlohmann::json event_template = {
        {"kind", 1064},
        {"created_at", 1'700'000'123},
        {"tags", nlohmann::json::array({nlohmann::json::array({"t", release_tag}),
                                        nlohmann::json::array({"x", digest}),
                                        nlohmann::json::array({"d", "extra"})})},
        {"content", ""}};
    // The request is the word make, the secret key and the event template as JSON on one line. The
    // answer is "ok " followed by the signed event, hence the substr(3) below.
    const auto answers = zuvo::testing::run_node_judge(
        "events.mjs",
        {"make " + std::string(test_support::publisher_secret_hex) + " " + event_template.dump()});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].starts_with("ok ")) << answers[0];
    const auto event = records::parse_release_event(answers[0].substr(3)).value();
    // Success yields the signer's public key in hex, not just a yes.
    EXPECT_EQ(verify_artifact_release(bytes, event).value(), zuvo::text::hex_encode(event.pubkey.bytes));
    EXPECT_EQ(check_plugin_release({bytes, event}).value().manifest.id, "acme.notes");
    // One added space changes the digest, so the untouched event no longer matches; this surfaces
    // as an x tag failure, not a signature failure.
    EXPECT_EQ(verify_artifact_release(bytes + " ", event).error(),
              "Invalid or ambiguous plugin release x tag");
}

TEST(VerifyPluginRelease, EachTamperingGivesItsText) {
    const auto digest = plugin_sha256_hex(artifact_bytes("acme.notes"));
    const zuvo::crypto::Tag t_tag{"t", std::string(release_tag)};
    const zuvo::crypto::Tag x_tag{"x", digest};
    // These two events are altered after signing. The first also breaks the empty-content rule,
    // yet the signature text is expected, so the signature check has to come before that rule.
    auto content_changed = signed_event({t_tag, x_tag});
    content_changed.content = "later";
    auto tags_changed = signed_event({t_tag, x_tag});
    tags_changed.tags.list.push_back({"d", "later"});
    std::string upper = digest;
    for (auto& character : upper) {
        // The cast matters because std::toupper is undefined for negative char values.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    // Apart from the two altered events, the defect is present when the event is signed, so the
    // signature holds and the failure comes from the rule itself. A lone x is refused as
    // incomplete even though a good x tag follows it. An empty failure text marks an event that
    // must pass; that row also puts t last, so tag order must not matter.
    const struct {
        std::string label;
        records::ReleaseEvent event;
        std::string failure;
    } cases[] = {
        {"content changed", content_changed, "Invalid plugin release event ID or signature"},
        {"tags changed", tags_changed, "Invalid plugin release event ID or signature"},
        {"kind 1063", signed_event({t_tag, x_tag}, 1063),
         "Plugin release must be a NIP-PS event with empty content"},
        {"content space", signed_event({t_tag, x_tag}, 1064, " "),
         "Plugin release must be a NIP-PS event with empty content"},
        {"no x", signed_event({t_tag}), "Invalid or ambiguous plugin release x tag"},
        {"two x", signed_event({t_tag, x_tag, x_tag}), "Invalid or ambiguous plugin release x tag"},
        {"upper-case x", signed_event({t_tag, {"x", upper}}), "Invalid or ambiguous plugin release x tag"},
        {"x with third element", signed_event({t_tag, {"x", digest, "more"}}),
         "Incomplete plugin release tag"},
        {"lone x", signed_event({t_tag, {"x"}, x_tag}), "Incomplete plugin release tag"},
        {"other t", signed_event({{"t", "other"}, x_tag}), "Invalid or ambiguous plugin release t tag"},
        {"extra tags", signed_event({{"d", "name"}, x_tag, t_tag}), ""},
    };
    for (const auto& each : cases) {
        const auto result = verify_plugin_release(digest, each.event);
        if (each.failure.empty()) {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(result.has_value()) << each.label << ": " << result.error();
        } else {
            EXPECT_EQ(test_support::failure_of(result), each.failure) << each.label;
        }
    }
}

TEST(CheckPluginRelease, SizeBoundsAndContentRules) {
    // This is the size of the JSON around an empty module. The letter c needs no escaping, so each
    // one adds exactly one byte and the artifact lands on the limit.
    const auto overhead = artifact_bytes("acme.big", "").size();
    const auto largest = artifact_bytes("acme.big", std::string(artifact_size_limit - overhead, 'c'));
    ASSERT_EQ(largest.size(), artifact_size_limit);
    EXPECT_TRUE(check_plugin_release({largest, std::nullopt}).has_value());
    EXPECT_EQ(check_plugin_release({largest + " ", std::nullopt}).error(), "Plugin artifact exceeds 8 MiB");

    const auto bytes = artifact_bytes("acme.notes");
    const auto digest = plugin_sha256_hex(bytes);
    // Each p in the extra tag lengthens the encoded event by one byte. Measuring the event with
    // length 0 therefore gives the padding that reaches the limit exactly, and one more exceeds
    // it.
    const auto padded = [&](std::size_t length) {
        return signed_event(
            {{"t", std::string(release_tag)}, {"x", digest}, {"p", std::string(length, 'p')}});
    };
    const auto base = records::encode_release_event_json(padded(0)).size();
    const auto at_limit = padded(release_signature_size_limit - base);
    ASSERT_EQ(records::encode_release_event_json(at_limit).size(), release_signature_size_limit);
    EXPECT_TRUE(check_plugin_release({bytes, at_limit}).has_value());
    EXPECT_EQ(check_plugin_release({bytes, padded(release_signature_size_limit - base + 1)}).error(),
              "Plugin release signature exceeds 64 KiB");

    const auto reserved = artifact_bytes("zuvo.channels");
    EXPECT_EQ(check_plugin_release({reserved, std::nullopt}).error(), "Invalid plugin artifact");
    // A module of nothing but white space counts as no module and gets the same general text as
    // the reserved id.
    EXPECT_EQ(check_plugin_release({artifact_bytes("acme.blank", " \n"), std::nullopt}).error(),
              "Invalid plugin artifact");
    const std::string bad_icon =
        R"({"manifest":{"id":"acme.icon","name":"Icon","apiVersion":1},"code":"x","iconPng":"ab$d"})";
    const auto icon_failure = check_plugin_release({bad_icon, std::nullopt});
    ASSERT_FALSE(icon_failure.has_value());
    // The dollar sign is outside the base64 alphabet. Comparing with the decoder's own error shows
    // that its text is passed through unchanged.
    EXPECT_EQ(icon_failure.error(), zuvo::text::base64_decode("ab$d").error());

    const auto event = test_support::release_signature(bytes);
    // An artifact without a release event has no publisher, which is not an error here.
    EXPECT_EQ(release_publisher_hex({bytes, std::nullopt}), std::nullopt);
    EXPECT_EQ(release_publisher_hex({bytes, event}), zuvo::text::hex_encode(event.pubkey.bytes));
}

}  // namespace
