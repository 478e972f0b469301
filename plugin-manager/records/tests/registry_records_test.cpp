/*
 * Pins down the stored plugin registry from both sides: which JSON the reader accepts, with the
 * exact failure text for what it refuses, and which bytes the writer produces. The reading cases
 * are built by small helpers that wrap a fragment in an otherwise valid entry and registry, so
 * that only the fragment decides the outcome. The writing tests compare whole documents byte for
 * byte, read one back to an equal registry, and probe the size limit from both sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin-manager/records/plugin_documents.hpp"
#include "plugin-manager/records/tests/record_checks.hpp"

namespace {

namespace records = zuvo::plugin_manager::records;
using records::checks::expect_outcome;

const std::string entry_rest =
    R"("currentSignature":null,"currentSource":null,"previous":null,"previousSignature":null,"previousSource":null)";

// The entry is put in as raw JSON under the key "a", so a case can pass an object, an array or
// something malformed.
std::string registry_with_entry(const std::string& entry) {
    return R"({"version":2,"bundledEnabled":true,"installed":{"a":)" + entry + "}}";
}

// The extra members follow three valid ones and must bring their own leading comma; an empty
// string gives the smallest entry that reads. The manifest is in its array form: id, name, API
// version.
std::string entry_with(const std::string& members) {
    return R"({"manifest":["a","A",1],"current":"c","enabled":true)" + members + "}";
}

// Sets only currentSource, so a failure in these cases comes from the shape of the source.
std::string source_entry(const std::string& source) {
    return registry_with_entry(entry_with(R"(,"currentSource":)" + source));
}

TEST(RegistryRecordTest, ReadingRules) {
    // Every source that fits neither alternative gives this one text, whatever the cause: a
    // missing member, a repeated one, a wrong type or a wrong array length.
    const std::string untagged = "data did not match any variant of untagged enum InstallSource";
    // Pairs of a document and the start of its failure text, empty when it must read. Structs are
    // accepted as objects or as arrays in member order. An object may leave out bundledOverrides,
    // but the registry's array needs all 4 elements. An entry's array may stop after enabled, its
    // eighth element, so 8 and 11 elements read, 7 are too few and a twelfth is trailing. Names
    // are case-sensitive, and a repeated member is refused even if its first value was null.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version":2,"bundledEnabled":true,"installed":{}})", ""},
        {R"([1,false,{},{}])", ""},
        {R"([2,true,{}])", "invalid length 3, expected struct Registry with 4 elements"},
        {R"({"bundledEnabled":true,"installed":{}})", "missing field `version`"},
        {R"({"version":2,"installed":{}})", "missing field `bundledEnabled`"},
        {R"({"version":2,"bundledEnabled":true})", "missing field `installed`"},
        {R"({"Version":2,"bundledEnabled":true,"installed":{}})",
         "unknown field `Version`, expected one of `version`, `bundledEnabled`, `bundledOverrides`, "
         "`installed`"},
        {R"({"version":2,"version":2,"bundledEnabled":true,"installed":{}})", "duplicate field `version`"},
        {R"({"version":-1,"bundledEnabled":true,"installed":{}})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"version":2,"bundledEnabled":true,"bundledOverrides":null,"installed":{}})",
         "invalid type: null, expected a map"},
        {R"({"version":2,"bundledEnabled":true,"bundledOverrides":{"x":1},"installed":{}})",
         "invalid type: integer `1`, expected a boolean"},
        {registry_with_entry(entry_with("")), ""},
        {registry_with_entry(R"([["a","A",1],"c",null,null,null,null,null,true])"), ""},
        {registry_with_entry(R"([["a","A",1],"c",null,null,null,null,null,true,"r","p","j"])"), ""},
        {registry_with_entry(R"([["a","A",1],"c",null,null,null,null,null])"),
         "invalid length 7, expected struct Installed with 11 elements"},
        {registry_with_entry(R"([["a","A",1],"c",null,null,null,null,null,true,"r","p","j",null])"),
         "trailing characters"},
        {registry_with_entry(R"({"manifest":["a","A",1],"current":"c"})"), "missing field `enabled`"},
        {registry_with_entry(R"({"manifest":null,"current":"c","enabled":true})"),
         "invalid type: null, expected struct Manifest"},
        {registry_with_entry(entry_with(R"(,"current":"c")")), "duplicate field `current`"},
        {registry_with_entry(entry_with(R"(,"previous":null,"previous":"p")")), "duplicate field `previous`"},
        {registry_with_entry(entry_with(R"(,"Enabled":true)")),
         "unknown field `Enabled`, expected one of `manifest`, `current`, `currentSignature`, "
         "`currentSource`, "
         "`previous`, `previousSignature`, `previousSource`, `enabled`, `readmeRevision`, `iconPngRevision`, "
         "`iconJpgRevision`"},
        {source_entry(R"({"root":"/p","path":"x"})"), ""},
        {source_entry(R"(["/p","x"])"), ""},
        {source_entry(R"(["https://git.example/r","main","x"])"), ""},
        {source_entry(R"({"repository":"r","reference":"main","path":"x"})"), ""},
        {source_entry(R"({"root":"/p","path":"x","repository":"r"})"), untagged},
        {source_entry(R"({"root":"/p"})"), untagged},
        {source_entry(R"({"root":"/p","root":"/p","path":"x"})"), untagged},
        {source_entry(R"({"root":1,"path":"x"})"), untagged},
        {source_entry(R"(["/p"])"), untagged},
        {source_entry(R"(["a","b","c","d"])"), untagged},
        {source_entry(R"("/p")"), untagged},
    };
    for (const auto& [document, fault] : cases) {
        // Names the document in a failure, as all cases share the same assertion.
        SCOPED_TRACE(document);
        expect_outcome(records::parse_plugin_registry(document), fault);
    }
}

// Keys of a map differ here from members of a struct: a repeated member is a fault, while a
// repeated map key replaces the value read before.
TEST(RegistryRecordTest, RepeatedMapKeysKeepTheLaterValue) {
    const auto registry = records::parse_plugin_registry(
        R"({"version":2,"bundledEnabled":true,"bundledOverrides":{"zuvo.diffs":true,"zuvo.diffs":false},)"
        R"("installed":{"a":{"manifest":["a","A",1],"current":"first","enabled":true},)"
        R"("a":{"manifest":["a","A",1],"current":"second","enabled":false}}})");
    // Stops the test before the registry is dereferenced, and prints why the reading failed.
    ASSERT_TRUE(registry) << registry.error();
    EXPECT_EQ(registry->bundled_overrides, (std::map<std::string, bool>{{"zuvo.diffs", false}}));
    // Both entries have the key "a", so one remains, and it holds the later values for current as
    // well as enabled.
    ASSERT_EQ(registry->installed.size(), 1u);
    EXPECT_EQ(registry->installed.at("a").current, "second");
    EXPECT_FALSE(registry->installed.at("a").enabled);
}

// Fixes the layout of an empty registry: two-space indent, a space after each colon, empty maps as
// {} on one line and no newline at the end. The lines take 2, 16, 26, 26, 18 and 1 bytes, 89 in
// all.
TEST(RegistryRecordTest, TheCreatedRegistryIsExactlyItsEightyNineBytes) {
    const std::string expected =
        "{\n  \"version\": 2,\n  \"bundledEnabled\": true,\n  \"bundledOverrides\": {},\n  \"installed\": "
        "{}\n}";
    const auto document = records::serialize_plugin_registry(records::Registry{});
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(*document, expected);
    EXPECT_EQ(document->size(), 89u);
    // A document without bundledOverrides reads as one with an empty map, and writing it again
    // puts the member in.
    const auto without_overrides =
        records::parse_plugin_registry(R"({"version":2,"bundledEnabled":true,"installed":{}})");
    ASSERT_TRUE(without_overrides);
    EXPECT_EQ(records::serialize_plugin_registry(*without_overrides).value(), expected);
}

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) {
        text += piece;
    }
    return text;
}

// Fixed byte patterns make the hex in the expected document easy to foresee: 0xAB filled through
// the id becomes "ab" 32 times, and 0xFF through the signature becomes 128 times "f". The content
// stays empty and is still written.
records::ReleaseEvent sample_event() {
    records::ReleaseEvent event;
    event.id.bytes.fill(0xAB);
    event.pubkey.bytes.fill(0x01);
    event.created_at = 1700000000;
    event.kind = 1064;
    event.tags.list = {{"t", "zuvo-plugin-release-v1"}, {"x", std::string(64, 'e')}};
    event.sig.bytes.fill(0xFF);
    return event;
}

TEST(RegistryRecordTest, PrettyLayoutOrdersMembersAndWritesNullsOnlyWhereTheEntrySaysSo) {
    records::Registry registry;
    // Inserted in the reverse of their sorted order, so the expected document shows that the keys
    // are written sorted.
    registry.bundled_overrides["zuvo.diffs"] = false;
    registry.bundled_overrides["zuvo.agents"] = true;
    records::Installed entry;
    entry.manifest = records::checks::plain_manifest("demo.b", "B\t\"\x1f\xC3\xA9");
    // Grants that are present but empty are still written, as a host object with empty commands
    // and networkOrigins; its other members are left out.
    entry.manifest.host = records::HostGrants{};
    entry.current = std::string(64, 'a');
    entry.current_signature = sample_event();
    entry.current_source = records::ReloadSource{"C:\\Plugins\\b", "b"};
    entry.previous_source = records::GitSource{"https://git.example/b", "main", "plugins/b"};
    entry.enabled = true;
    entry.readme_revision = std::string(64, 'd');
    // Stores a copy, so the same variable can be changed below into the second entry without
    // touching this one.
    registry.installed["demo.b"] = entry;
    entry.manifest.id = "demo-a";
    // Clears the optional parts one by one. The manifest then drops host and the entry drops
    // readmeRevision, while the signature and source members stay in the document as null. The
    // name, current and enabled carry over from the first entry.
    entry.manifest.host.reset();
    entry.current_signature.reset();
    entry.current_source.reset();
    entry.previous_source.reset();
    entry.readme_revision.reset();
    // Added second but written first, since '-' (0x2D) sorts before '.' (0x2E).
    registry.installed["demo-a"] = entry;

    const std::string a64(64, 'a');
    const std::string expected = R"({
  "version": 2,
  "bundledEnabled": true,
  "bundledOverrides": {
    "zuvo.agents": true,
    "zuvo.diffs": false
  },
  "installed": {
    "demo-a": {
      "manifest": {
        "id": "demo-a",
        "name": "B\t\"\u001fé",
        "apiVersion": 1
      },
      "current": ")" + a64 + R"(",
      "currentSignature": null,
      "currentSource": null,
      "previous": null,
      "previousSignature": null,
      "previousSource": null,
      "enabled": true
    },
    "demo.b": {
      "manifest": {
        "id": "demo.b",
        "name": "B\t\"\u001fé",
        "apiVersion": 1,
        "host": {
          "commands": [],
          "networkOrigins": []
        }
      },
      "current": ")" + a64 + R"(",
      "currentSignature": {
        "id": ")" + repeated("ab", 32) +
                                 R"(",
        "pubkey": ")" + repeated("01", 32) +
                                 R"(",
        "created_at": 1700000000,
        "kind": 1064,
        "tags": [
          [
            "t",
            "zuvo-plugin-release-v1"
          ],
          [
            "x",
            ")" + std::string(64, 'e') +
                                 R"("
          ]
        ],
        "content": "",
        "sig": ")" + std::string(128, 'f') +
                                 R"("
      },
      "currentSource": {
        "root": "C:\\Plugins\\b",
        "path": "b"
      },
      "previous": null,
      "previousSignature": null,
      "previousSource": {
        "repository": "https://git.example/b",
        "reference": "main",
        "path": "plugins/b"
      },
      "enabled": true,
      "readmeRevision": ")" + std::string(64, 'd') +
                                 R"("
    }
  }
})";
    const auto document = records::serialize_plugin_registry(registry);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(*document, expected);
    // Reading the document back also covers what the text alone cannot show, such as the choice of
    // source alternative and the unescaped name.
    const auto again = records::parse_plugin_registry(*document);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, registry);
}

TEST(RegistryRecordTest, SerialisingRefusesARootThatIsNotUtf8AndADocumentBeyondEightMebibytes) {
    records::Registry registry;
    records::Installed entry;
    entry.manifest = records::checks::plain_manifest("a", "A");
    entry.current = "c";
    // The byte 0xFF cannot occur in UTF-8, so the root has no JSON form and the writer must give
    // an error instead of a document.
    entry.previous_source = records::ReloadSource{"/home/\xFF/plugins", "a"};
    registry.installed["a"] = entry;
    EXPECT_EQ(records::serialize_plugin_registry(registry).error(), "path contains invalid UTF-8 characters");

    // Grow a description until the document is exactly at the limit, then one byte over.
    registry.installed["a"].previous_source.reset();
    // Set to an empty string, not left unset, so that the measured size already counts the
    // member's name, quotes and comma.
    registry.installed["a"].manifest.description = "";
    const std::size_t base = records::serialize_plugin_registry(registry).value().size();
    // Each 'x' is one byte and needs no escape, so the document grows by exactly the length of the
    // string: base plus (limit - base) is the limit.
    registry.installed["a"].manifest.description =
        std::string(records::plugin_registry_size_limit - base, 'x');
    const auto at_limit = records::serialize_plugin_registry(registry);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->size(), records::plugin_registry_size_limit);
    // One byte more is refused, which shows that the limit itself is still allowed.
    registry.installed["a"].manifest.description->push_back('x');
    EXPECT_EQ(records::serialize_plugin_registry(registry).error(),
              "Plugin registry exceeds 8 MiB; reduce release metadata or remove plugins");
}

}  // namespace
