/*
 * Checks manifest, icon and artifact validation through tables of small changes to valid input,
 * comparing the exact failure text. Each manifest case starts from a fresh valid manifest, so one
 * change explains one result. Some inputs break two rules on purpose, which fixes the order in
 * which the checks run. The last test puts the pieces together and reads the built artifact back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/text/base64.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/plugin_icon.hpp"
#include "plugin-manager/lib/tests/plugin_profile.hpp"
#include "plugin-manager/records/plugin_documents.hpp"
#include "testing/plugin_icons.hpp"

namespace {

using namespace zuvo::plugin_manager;

constexpr std::string_view identifier_text =
    "Invalid identifier (use lowercase letters, digits, dots or hyphens)";

// The smallest manifest the cases build on. It has to pass validation by itself, or the failure a
// case expects could come from here.
records::Manifest valid_manifest() {
    records::Manifest manifest;
    manifest.id = "acme.notes";
    manifest.name = "Notes";
    manifest.api_version = 1;
    return manifest;
}

// Both byte limits are left unset, so a case sets only the one it tests.
records::HostCommand command(std::string id) {
    return {std::move(id), "tool", {}, std::nullopt, std::nullopt};
}
records::HostProcess process(std::string id) {
    return {std::move(id), "tool", {}, false};
}

// The failure is a view, so it has to refer to text that outlives the table, as the constants used
// here do.
struct ManifestCase {
    std::string label;
    std::function<void(records::Manifest&)> change;
    std::string_view failure;  // empty: accepted
};

// Creates the block only when it is absent, so a case can call this repeatedly, as the loop adding
// 17 processes does, without losing earlier entries.
records::HostGrants& host_of(records::Manifest& manifest) {
    if (!manifest.host) {
        manifest.host.emplace();
    }
    return *manifest.host;
}

// Keeps an existing discovery block for the same reason: the 16-tag case calls this once for each
// tag.
std::vector<std::string>& tags_of(records::Manifest& manifest) {
    if (!manifest.discovery) {
        manifest.discovery.emplace();
    }
    return manifest.discovery->tags;
}

TEST(ValidateManifest, ChecksValuesInOrder) {
    // Name length is counted in bytes: 78 letters and a two-byte character make 80 bytes and pass,
    // though that is only 79 characters, while 79 letters and the same character make 81 and fail.
    // The blank name ends in U+3000, so blankness covers more than ASCII white space. The 17 tags
    // are all invalid and equal too, yet the count is what gets reported, so it is checked first.
    const std::vector<ManifestCase> cases = {
        {"valid", [](auto&) {}, ""},
        {"bad id", [](auto& m) { m.id = "Acme"; }, identifier_text},
        {"80-byte name", [](auto& m) { m.name = std::string(78, 'n') + "\xC3\xA9"; }, ""},
        {"81-byte name", [](auto& m) { m.name = std::string(79, 'n') + "\xC3\xA9"; }, name_length_text},
        {"blank name", [](auto& m) { m.name = " \t\xE3\x80\x80"; }, name_length_text},
        {"empty description", [](auto& m) { m.description = ""; }, description_length_text},
        {"long description", [](auto& m) { m.description = std::string(281, 'd'); }, description_length_text},
        {"api 2", [](auto& m) { m.api_version = 2; }, api_version_text},
        {"bad category",
         [](auto& m) {
             // A category follows the identifier rules, so the capital letter is refused.
             m.discovery = records::Discovery{"Tools", {}};
         },
         identifier_text},
        {"16 tags",
         [](auto& m) {
             // The number makes each tag different, so the duplicate rule stays out of a case
             // about the count.
             for (int i = 0; i < 16; ++i)
                 tags_of(m).push_back("t" + std::to_string(i));
         },
         ""},
        {"17 tags", [](auto& m) { tags_of(m).assign(17, "\t"); }, too_many_tags_text},
        {"tab in tag", [](auto& m) { tags_of(m) = {"code\t"}; }, invalid_tag_text},
        {"C1 control in tag",
         [](auto& m) {
             // The literal is split because "d" and "e" are hexadecimal digits and would otherwise
             // be read as part of the \x85 escape. The two bytes are U+0085, a control character
             // outside ASCII.
             tags_of(m) = {
                 "co\xC2\x85"
                 "de"};
         },
         invalid_tag_text},
        {"case duplicate",
         [](auto& m) {
             // Tags that differ only in case count as the same tag.
             tags_of(m) = {"Coding Agents", "coding agents"};
         },
         duplicate_tag_text},
        {"space duplicate",
         [](auto& m) {
             // Both compare as "a b": outer spaces are ignored and a run of spaces counts as one.
             tags_of(m) = {"a  b", " a b "};
         },
         duplicate_tag_text},
        {"full lower case",
         [](auto& m) {
             // U+0130 becomes two code points in full lower case, "i" and U+0307, which is exactly
             // the second tag. A mapping of one character to one character would miss this pair.
             tags_of(m) = {"\xC4\xB0", "i\xCC\x87"};
         },
         duplicate_tag_text},
        {"hyphen differs",
         [](auto& m) {
             // A hyphen is not folded into a space, so these stay two tags.
             tags_of(m) = {"a-b", "a b"};
         },
         ""},
        {"17 processes before hooks",
         [](auto& m) {
             // This hook has no slash and would fail by itself. Expecting the text about too many
             // declarations shows that the counts are checked before the hooks.
             host_of(m).agent_hooks = {"nohook"};
             for (int i = 0; i < 17; ++i)
                 host_of(m).processes.push_back(process("p" + std::to_string(i)));
         },
         too_many_host_declarations_text},
        {"hook without slash", [](auto& m) { host_of(m).agent_hooks = {"session"}; }, invalid_hook_type_text},
        {"hook upper case", [](auto& m) { host_of(m).agent_hooks = {"session/Start"}; }, identifier_text},
        {"hook second slash", [](auto& m) { host_of(m).agent_hooks = {"session/start/now"}; },
         identifier_text},
        {"hook duplicate",
         [](auto& m) {
             host_of(m).agent_hooks = {"a/b", "a/b"};
         },
         duplicate_hook_type_text},
        {"command id", [](auto& m) { host_of(m).commands = {command("Run")}; }, identifier_text},
        {"input 0",
         [](auto& m) {
             auto c = command("run");
             // Zero is refused rather than read as "no limit"; leaving the field unset does that.
             c.max_input_bytes = 0;
             host_of(m).commands = {c};
         },
         invalid_host_command_text},
        {"input 65537",
         [](auto& m) {
             auto c = command("run");
             // One above the largest input limit, which is accepted in the next case.
             c.max_input_bytes = 65'537;
             host_of(m).commands = {c};
         },
         invalid_host_command_text},
        {"limits at their ends",
         [](auto& m) {
             auto c = command("run");
             // Both upper limits are inclusive.
             c.max_input_bytes = 65'536;
             c.max_output_bytes = 1'048'576;
             host_of(m).commands = {c};
         },
         ""},
        {"output 1048577",
         [](auto& m) {
             auto c = command("run");
             c.max_output_bytes = 1'048'577;
             host_of(m).commands = {c};
         },
         invalid_host_command_text},
        {"program path",
         [](auto& m) {
             auto c = command("run");
             // The program has to be a plain name, not a path.
             c.program = "/bin/sh";
             host_of(m).commands = {c};
         },
         invalid_host_command_text},
        {"17 args",
         [](auto& m) {
             auto c = command("run");
             // The arguments are empty so that only their number can be at fault.
             c.args.assign(17, "");
             host_of(m).commands = {c};
         },
         invalid_host_command_text},
        {"long arg",
         [](auto& m) {
             auto c = command("run");
             c.args = {std::string(1025, 'a')};
             host_of(m).commands = {c};
         },
         invalid_host_command_text},
        {"zero byte arg",
         [](auto& m) {
             auto c = command("run");
             // The explicit length keeps the zero byte. Built from the literal alone, the string
             // would end after "a" and the case would test an ordinary argument.
             c.args = {std::string("a\0b", 3)};
             host_of(m).commands = {c};
         },
         invalid_host_command_text},
        {"command and process share",
         [](auto& m) {
             // Ids have to be unique among commands and among processes, but the two lists do not
             // share one namespace.
             host_of(m).commands = {command("run")};
             host_of(m).processes = {process("run")};
         },
         ""},
        {"two commands",
         [](auto& m) {
             // A repeated id has no text of its own; it is reported as an invalid command.
             host_of(m).commands = {command("run"), command("run")};
         },
         invalid_host_command_text},
        {"two processes",
         [](auto& m) {
             host_of(m).processes = {process("run"), process("run")};
         },
         invalid_host_process_text},
        {"process program space",
         [](auto& m) {
             auto p = process("run");
             p.program = "my tool";
             host_of(m).processes = {p};
         },
         invalid_host_process_text},
    };
    for (const auto& each : cases) {
        auto manifest = valid_manifest();
        each.change(manifest);
        const auto result = validate_manifest(manifest);
        if (each.failure.empty()) {
            // The message is evaluated only when the expectation fails, so error() is not called
            // on a result that holds a value.
            EXPECT_TRUE(result.has_value()) << each.label << ": " << result.error();
        } else {
            EXPECT_EQ(test_support::failure_of(result), each.failure) << each.label;
        }
    }
}

TEST(ValidateManifest, OriginsMustBeWrittenInTheirSerialisedForm) {
    // An origin has to equal its own serialised form, which has a lower-case host and no trailing
    // slash, path or user. Port 443 is the https default and is left out of that form, so writing
    // it is refused, while 8443 has to stay.
    const struct {
        std::string origin;
        bool accepted;
    } cases[] = {
        {"https://example.com", true},   {"https://example.com:8443", true},
        {"https://example.com/", false}, {"https://example.com/path", false},
        {"https://Example.com", false},  {"https://example.com:443", false},
        {"http://example.com", false},   {"https://user@example.com", false},
    };
    for (const auto& each : cases) {
        auto manifest = valid_manifest();
        host_of(manifest).network_origins = {each.origin};
        const auto result = validate_manifest(manifest);
        EXPECT_EQ(result.has_value(), each.accepted) << each.origin;
        if (!each.accepted) {
            EXPECT_EQ(test_support::failure_of(result), invalid_origin_text) << each.origin;
        }
    }
    auto manifest = valid_manifest();
    // Each entry is valid alone; the repetition is what fails, with the same text as a badly
    // written origin.
    host_of(manifest).network_origins = {"https://a.example", "https://a.example"};
    EXPECT_EQ(test_support::failure_of(validate_manifest(manifest)), invalid_origin_text);
    // With no scheme this does not parse as a URL, so another error comes back. Its wording is not
    // pinned, only that it differs from the text for an origin in the wrong form.
    host_of(manifest).network_origins = {"example.com"};
    const auto unparsed = validate_manifest(manifest);
    ASSERT_FALSE(unparsed.has_value());
    EXPECT_NE(unparsed.error(), invalid_origin_text);
}

TEST(ValidatePluginIcon, DecodesWithinLimits) {
    const auto png = [](std::uint32_t w, std::uint32_t h) { return zuvo::testing::make_png_image(w, h); };
    const auto jpeg = [](std::uint32_t w, std::uint32_t h) { return zuvo::testing::make_jpeg_image(w, h); };
    const std::string png_invalid =
        "icon.png must be a valid PNG image within dimensions and allocation limits";
    const std::string png_dimensions =
        "icon.png dimensions must be 1–4096 pixels per side and at most 1,048,576 pixels";
    // A PNG signature and header chunk take 33 bytes, so 60 bytes still give the dimensions. Only
    // decoding the image data can find the cut.
    const auto truncated_png = png(64, 64).substr(0, 60);
    const auto truncated_jpeg = jpeg(64, 64).substr(0, 200);
    // 1024 x 1024 is exactly the limit of 1,048,576 pixels. 2048 x 1024 has 2,097,152, too many
    // although both sides are below 4096. A side of 4097 gets the "valid image" text, not the
    // dimensions text, despite its small area. The oversized input is all zero bytes and no PNG
    // either, so its expected text shows that size is checked before format.
    const struct {
        std::string label;
        std::string bytes;
        IconKind kind;
        std::string failure;
    } cases[] = {
        {"1024 png", png(1024, 1024), IconKind::Png, ""},
        {"1024 jpeg", jpeg(1024, 1024), IconKind::Jpeg, ""},
        {"2048x1024 png", png(2048, 1024), IconKind::Png, png_dimensions},
        {"2048x1024 jpeg", jpeg(2048, 1024), IconKind::Jpeg,
         "icon.jpg dimensions must be 1–4096 pixels per side and at most 1,048,576 pixels"},
        {"4097 side png", png(4097, 1), IconKind::Png, png_invalid},
        {"4097 side jpeg", jpeg(1, 4097), IconKind::Jpeg,
         "icon.jpg must be a valid JPEG image within dimensions and allocation limits"},
        {"truncated png", truncated_png, IconKind::Png, png_invalid},
        {"truncated jpeg", truncated_jpeg, IconKind::Jpeg,
         "icon.jpg must be a valid JPEG image within dimensions and allocation limits"},
        {"png as jpeg", png(8, 8), IconKind::Jpeg, "icon.jpg must be a JPEG image"},
        {"text as png", "not an image", IconKind::Png, "icon.png must be a PNG image"},
        {"over 1 MiB", std::string(1'048'577, '\0'), IconKind::Png, "icon.png exceeds 1 MiB"},
    };
    for (const auto& each : cases) {
        const auto result = validate_plugin_icon(each.bytes, each.kind);
        if (each.failure.empty()) {
            EXPECT_TRUE(result.has_value()) << each.label << ": " << result.error();
        } else {
            EXPECT_EQ(test_support::failure_of(result), each.failure) << each.label;
        }
    }
    // An icon is optional, and an absent one passes.
    EXPECT_TRUE(validate_plugin_icon(std::nullopt, IconKind::Jpeg).has_value());
}

TEST(ValidatePluginArtifact, BuildsCompactBytesAfterItsChecks) {
    const std::string manifest = R"({"id":"acme.notes","name":"Notes","apiVersion":1})";
    const auto icon = zuvo::testing::make_png_image(16, 16);
    // value() throws on an error, so a refused artifact fails the test here.
    const auto bytes =
        validate_plugin_artifact(manifest, " export default 1; ", "# Notes", icon, std::nullopt).value();
    const auto artifact = records::parse_plugin_artifact(bytes).value();
    // The code keeps its outer spaces; blankness is tested without trimming what is stored.
    EXPECT_EQ(artifact.code, " export default 1; ");
    EXPECT_EQ(artifact.readme, "# Notes");
    EXPECT_EQ(zuvo::text::base64_decode(*artifact.icon_png).value(),
              std::vector<std::uint8_t>(icon.begin(), icon.end()));
    // Encoding the parsed artifact again has to give the same bytes, because a revision is the
    // hash of those bytes.
    EXPECT_EQ(records::encode_artifact_json(artifact), bytes);

    const std::string bundled = R"({"id":"zuvo.channels","name":"Mine","apiVersion":1})";
    // The module is blank as well, so this text shows that the bundled id is refused before the
    // code is looked at.
    EXPECT_EQ(validate_plugin_artifact(bundled, " ", std::nullopt, std::nullopt, std::nullopt).error(),
              cannot_replace_bundled_text);
    EXPECT_EQ(validate_plugin_artifact(manifest, " \n ", std::nullopt, std::nullopt, std::nullopt).error(),
              empty_module_text);
    // One byte above 256 KiB.
    EXPECT_EQ(validate_plugin_artifact(manifest, "x", std::string(262'145, 'r'), std::nullopt, std::nullopt)
                  .error(),
              readme_too_large_text);
    // The PNG is passed in the last position, which is the one for the JPEG icon.
    EXPECT_EQ(validate_plugin_artifact(manifest, "x", std::nullopt, std::nullopt, icon).error(),
              "icon.jpg must be a JPEG image");
    EXPECT_FALSE(validate_plugin_artifact("{", "x", std::nullopt, std::nullopt, std::nullopt).has_value());
}

}  // namespace
