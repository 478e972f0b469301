/*
 * Checks the table built into the program against the interface folder on disk, then the Brotli
 * decoder and the serving rules on data made here. The first tests recompute paths, contents and
 * hashes from the files, so they follow the interface as it changes. The fixture builds a small
 * table over its own buffers, which gives the route fallbacks, a damaged entry and a page's policy
 * fixed answers.
 */
#include "app/context/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/context/asset_serving.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::context {
namespace {

using zuvo::testing::read_file;

namespace filesystem = std::filesystem;

// `size` goes in as the room available and comes back as the length written, so the buffer is cut
// to it afterwards. Without the cut, the spare bytes would count as data after the end of the
// stream and decoding would fail.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = output.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      output.data()));
    output.resize(size);
    return output;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A digest of 32 bytes becomes 44 base64 characters and a closing zero byte, which fits the buffer
// of 64. The returned length leaves out the zero byte.
std::string sha256_source(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[64];
    const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), length) + "'";
}

// The folder the interface's bundler writes and the packer reads.
const filesystem::path interface_folder = filesystem::path(ZUVO_BINARY_DIR) / "app" / "interface";

// Goes through the files on disk and asks the table for each one, then compares both sets of
// paths. The set comparison is what catches an entry in the table that has no file on disk.
TEST(EmbeddedAssetTable, HoldsEveryInterfaceFileDecompressedExactly) {
    const AssetTable& table = embedded_asset_table();
    std::set<std::string> packed;
    for (const AssetEntry& entry : table.list_assets()) {
        packed.emplace(entry.asset_path);
    }
    std::set<std::string> on_disk;
    for (const auto& item : filesystem::recursive_directory_iterator(interface_folder)) {
        if (!item.is_regular_file()) {
            continue;
        }
        // Entry paths start with a slash and use forward slashes on every platform, hence the
        // generic form.
        std::string path = "/";
        path += item.path().lexically_relative(interface_folder).generic_string();
        on_disk.insert(path);
        const auto bytes = table.get_asset(path);
        ASSERT_TRUE(bytes.has_value()) << path;
        EXPECT_EQ(text_of(*bytes), read_file(item.path())) << path;
    }
    EXPECT_EQ(packed, on_disk);
    EXPECT_TRUE(on_disk.contains("/index.html"));
    EXPECT_TRUE(on_disk.contains("/huddle.html"));
}

// Each path is a near miss of "/index.html" or has no file name at all. The table itself must
// refuse them, since the fallbacks for routes belong to serve_app_asset.
TEST(EmbeddedAssetTable, LooksPathsUpExactly) {
    const AssetTable& table = embedded_asset_table();
    for (std::string_view path : {"index.html", "/INDEX.HTML", "/index.html/", "//index.html", "\\index.html",
                                  "/index.htm", "", "/"}) {
        EXPECT_FALSE(table.get_asset(path).has_value()) << path;
    }
}

TEST(EmbeddedAssetTable, PagesAdmitTheHashOfEveryScriptFile) {
    const AssetTable& table = embedded_asset_table();
    // A multiset, because two script files with the same content give the same hash twice and the
    // table is expected to list it once per file.
    std::multiset<std::string> expected;
    for (const auto& item : filesystem::recursive_directory_iterator(interface_folder)) {
        if (item.is_regular_file() && item.path().extension() == ".js") {
            expected.insert(sha256_source(read_file(item.path())));
        }
    }
    ASSERT_FALSE(expected.empty());
    // The last path is not a page and gets the shared script hashes alone. Expecting the same list
    // for the two real pages also shows that they add no hashes of their own.
    for (std::string_view page : {"/index.html", "/huddle.html", "/not-a-page.html"}) {
        std::multiset<std::string> listed;
        for (const HashSource& hash : table.page_hashes_of(page)) {
            EXPECT_EQ(hash.hash_kind, HashKind::Script);
            // 8 characters of "'sha256-", 44 of base64 and the closing quote make 53.
            EXPECT_EQ(hash.source.size(), 53u);
            listed.emplace(hash.source);
        }
        EXPECT_EQ(listed, expected) << page;
    }
}

// First decodes a stream longer than one input chunk, so that the refill step is covered, then
// checks that spoiled forms of it are refused.
TEST(BrotliDecompression, RefusesDamagedTruncatedAndTrailingData) {
    std::string large;
    for (int index = 0; large.size() < 50'000; ++index) {
        // Multiples of 7919 give digits with little repetition, so the compressed text stays above
        // the decoder's chunk size of 4096 bytes.
        large += std::to_string(index * 7919) + ",";
    }
    const std::vector<std::uint8_t> whole = compress(large);
    ASSERT_GT(whole.size(), 4096u) << "the stream must span several input chunks";
    const auto decoded = decompress_brotli(whole);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(text_of(*decoded), large);

    // The decoder still asks for input when none is left.
    const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 10);
    std::vector<std::uint8_t> trailing = whole;
    // The stream itself ends well here, but one byte remains unread, which must be refused too.
    trailing.push_back(0x00);
    const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff, 0xff};
    // The empty vector is no stream at all: the decoder asks for input at once and there is none.
    for (const auto& damaged : {truncated, trailing, garbage, std::vector<std::uint8_t>{}}) {
        EXPECT_FALSE(decompress_brotli(damaged).has_value()) << damaged.size();
    }
    // Empty text still compresses to a stream of at least one byte, so it decodes to an empty
    // result and not to a failure.
    EXPECT_EQ(text_of(*decompress_brotli(compress(""))), "");
}

// A small table of its own shows the fallbacks of the interface's routes and a damaged entry.
class AssetServing : public ::testing::Test {
protected:
    // The entries, pages and table below are views of these vectors. They must stay declared
    // before their users, because members are initialised in the order of declaration.
    std::vector<std::uint8_t> m_index = compress("<p>main</p>");
    std::vector<std::uint8_t> m_docs = compress("<p>docs</p>");
    std::vector<std::uint8_t> m_guide = compress("<p>guide</p>");
    std::vector<std::uint8_t> m_script = compress("run();");
    std::vector<std::uint8_t> m_broken{1, 2, 3};
    // Kept in byte order of the paths, as the table's binary search needs; a new entry has to go
    // in its sorted place.
    std::vector<AssetEntry> m_entries{
        {"/app.js", m_script},    {"/broken.css", m_broken}, {"/docs/index.html", m_docs},
        {"/guide.html", m_guide}, {"/index.html", m_index},
    };
    std::vector<HashSource> m_script_hashes{{HashKind::Script, "'sha256-A'"},
                                            {HashKind::Script, "'sha256-B'"}};
    std::vector<HashSource> m_guide_hashes{{HashKind::Style, "'sha256-S'"}};
    std::vector<PageHashes> m_pages{{"/guide.html", m_guide_hashes}, {"/index.html", {}}};
    AssetTable m_table{m_entries, m_script_hashes, m_pages};
    static constexpr std::string_view policy = "default-src 'self'; script-src 'self' blob:; img-src 'self'";
};

// Covers the exact path, the added ".html", the added "/index.html" and the main page as the last
// resort, with and without a trailing slash. "/broken.css" has an entry that cannot be decoded, so
// it is treated like a missing file and gets the main page. "/GUIDE" shows that the fallbacks
// respect case.
TEST_F(AssetServing, FollowsTheRouteFallbacks) {
    struct Case {
        std::string_view request;
        std::string_view served;
    };
    for (const Case& item : std::initializer_list<Case>{{"/", "/index.html"},
                                                        {"", "/index.html"},
                                                        {"/index.html/", "/index.html"},
                                                        {"/guide", "/guide.html"},
                                                        {"/guide/", "/guide.html"},
                                                        {"/docs", "/docs/index.html"},
                                                        {"/docs/", "/docs/index.html"},
                                                        {"/settings", "/index.html"},
                                                        {"/settings/deep/route", "/index.html"},
                                                        {"/app.js", "/app.js"},
                                                        {"/broken.css", "/index.html"},
                                                        {"/GUIDE", "/index.html"}}) {
        const auto served = serve_app_asset(m_table, item.request, policy);
        ASSERT_TRUE(served.has_value()) << item.request;
        EXPECT_EQ(served->asset_path, item.served) << item.request;
    }
    // The first four entries leave out "/index.html", so the last fallback has nothing to serve.
    const AssetTable without_main{std::span<const AssetEntry>(m_entries).first(4), m_script_hashes, m_pages};
    EXPECT_FALSE(serve_app_asset(without_main, "/settings", policy).has_value());
}

TEST_F(AssetServing, SendsPagesWithTheirPolicyAndOtherFilesWithout) {
    const auto page = serve_app_asset(m_table, "/guide", policy);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(text_of(page->body), "<p>guide</p>");
    EXPECT_EQ(page->content_type, "text/html");
    // The shared hashes come first and the page's own after them, all placed before the semicolon
    // that ends script-src; the other directives stay unchanged.
    EXPECT_EQ(page->content_security_policy,
              "default-src 'self'; script-src 'self' blob: 'sha256-A' 'sha256-B' 'sha256-S'; img-src 'self'");

    const auto script = serve_app_asset(m_table, "/app.js", policy);
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->content_type, "text/javascript");
    EXPECT_FALSE(script->content_security_policy.has_value());
}

// The name must match as a whole: "script-src-elem" begins with the same letters but gets no hash.
// A policy without script-src comes back as it was, with no directive added.
TEST(ScriptHashes, AreAddedOnlyToTheScriptSourceDirective) {
    const std::vector<HashSource> hashes{{HashKind::Script, "'sha256-X'"}};
    struct Case {
        std::string_view policy;
        std::string_view expected;
    };
    for (const Case& item : std::initializer_list<Case>{
             {"script-src 'self'", "script-src 'self' 'sha256-X'"},
             {"default-src 'self'; script-src-elem x; script-src 'self'",
              "default-src 'self'; script-src-elem x; script-src 'self' 'sha256-X'"},
             {"default-src 'self'", "default-src 'self'"},
         }) {
        EXPECT_EQ(add_script_hashes(item.policy, hashes), item.expected);
    }
}

}  // namespace
}  // namespace zuvo::app::context
