// plugin_host_upload through the test host against the loopback relay, the body read back by an
// independent multipart parser.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/text/base64.hpp"
#include "testing/installed_plugins.hpp"
#include "testing/node_judge.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::plugin_host {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Tests compare a whole answer with this object, so a refusal that also carried any other key
// would not match.
Json upload_refused_with(const std::string& text) {
    return {{"err", text}};
}

// Throws because the fixture calls this from its member initializer list, where a fatal gtest
// assertion cannot be used. The relay is moved out of the result, so the fixture becomes its only
// owner.
std::unique_ptr<testing::TestRelay> relay_for_uploads() {
    auto relay = testing::TestRelay::start();
    if (!relay) {
        throw std::runtime_error(relay.error());
    }
    return std::move(*relay);
}

// Bodies cross to the node parser inside JSON, whose strings must be UTF-8. The test file holds
// every byte value, so raw bytes would make the JSON library's dump throw.
std::string base64_of(std::string_view bytes) {
    return text::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class HostUploadsOverIpc : public ::testing::Test {
protected:
    // The host's environment is built from m_relay and m_home, so both have to be initialised
    // before m_host, which the order of the member declarations ensures.
    HostUploadsOverIpc()
        : m_relay(relay_for_uploads()),
          m_host(m_folder / "host", {{"ZUVO_TEST_RELAY_AUTHORITY", m_relay->certificate_authority_pem()},
                                     {"HOME", m_home.string()}}) {
        fs::create_directories(m_home);
        const std::string origin = m_relay->origin().substr(0, m_relay->origin().size() - 1);
        m_revision = m_host.install({{"id", "demo.upload"},
                                     {"name", "Upload"},
                                     {"apiVersion", 1},
                                     {"host", {{"networkOrigins", {origin}}, {"files", true}}}});
        m_frame = m_host.open_frame("demo.upload", m_revision);
        // The second plugin declares the same origin but no files, so a refusal it meets can be
        // traced to the missing files grant alone.
        m_bare_revision = m_host.install({{"id", "demo.bare"},
                                          {"name", "Bare"},
                                          {"apiVersion", 1},
                                          {"host", {{"networkOrigins", {origin}}}}});
        m_bare_frame = m_host.open_frame("demo.bare", m_bare_revision);
    }

    // An empty revision stands for the one the plugin was installed at; a case that needs a wrong
    // one passes it explicitly. The frame follows the id, so the call comes from the named
    // plugin's own frame even when the revision is wrong. The long limit leaves room for the 100
    // MiB archive.
    Json upload(Json upload, const std::string& id = "demo.upload", std::string revision = {}) {
        const bool bare = id == "demo.bare";
        if (revision.empty()) {
            revision = bare ? m_bare_revision : m_revision;
        }
        return m_host.call_within("plugin_host_upload",
                                  {{"id", id}, {"revision", revision}, {"upload", upload}},
                                  bare ? m_bare_frame : m_frame, std::chrono::seconds(120));
    }

    // Only describes the file part and never touches the disk, so it can also name a file that
    // does not exist, as the missing-file case does.
    Json archive(const std::string& name) const {
        return {{"field", "archive"},
                {"path", (m_home / name).string()},
                {"name", name},
                {"contentType", "application/gzip"}};
    }

    // Declaration order matters from here on: m_home is derived from this folder, and m_host from
    // m_home and m_relay. Destruction runs the other way, so the host goes before the relay and
    // the folder it uses.
    testing::TemporaryFolder m_folder;
    // canonical fails on a path that does not exist, so the temporary folder must be there
    // already. It also resolves symbolic links in the folder's path. The directory itself is
    // created in the constructor.
    fs::path m_home = fs::canonical(m_folder.path()) / "uploads-home";
    std::unique_ptr<testing::TestRelay> m_relay;
    testing::InstalledPluginHost m_host;
    std::string m_revision;
    std::string m_frame;
    std::string m_bare_revision;
    std::string m_bare_frame;
};

TEST_F(HostUploadsOverIpc, TheFormCarriesTheFieldsAndTheExactFileBytes) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    // After all 256 byte values comes a line that begins like the form's own delimiter, making 267
    // bytes in total. The file survives parsing only if the real boundary is longer than this
    // prefix and is matched whole.
    bytes += "\r\n--zuvo-\r\n";
    testing::write_file(m_home / "site.tar.gz", bytes);
    m_relay->enqueue(testing::ScriptedReply::with_body(201, R"({"id":7})"));
    // The plugin's own Content-Type must give way to the multipart one, while X-Key passes
    // through. The note field mixes non-ASCII text, quotes and a line break, and b is empty, so
    // neither escaping nor dropping a value goes unnoticed.
    const Json answer = upload({{"url", m_relay->url("/upload?x=1")},
                                {"headers", {{"Content-Type", "text/plain"}, {"X-Key", "k"}}},
                                {"fields", {{"note", "caf\xC3\xA9 \"quoted\"\r\nline"}, {"b", ""}}},
                                {"file", archive("site.tar.gz")}});
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["status"], 201);
    // The reply's body comes back as text, not as parsed JSON, although it happens to be JSON.
    EXPECT_EQ(answer["ok"]["body"], R"({"id":7})");
    const auto requests = m_relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& received = requests[0];
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/upload?x=1");
    const auto content_type = received.header("content-type");
    ASSERT_TRUE(content_type);
    EXPECT_TRUE(content_type->starts_with("multipart/form-data; boundary=zuvo-"));
    EXPECT_EQ(received.header("x-key"), "k");
    EXPECT_TRUE(received.body.starts_with("--zuvo-"));
    const auto parsed = testing::run_node_judge(
        "multipart_forms.mjs",
        {Json{{"contentType", *content_type}, {"body", base64_of(received.body)}}.dump()});
    ASSERT_EQ(parsed.size(), 1u);
    // Objects compare by key, so the order in which the fields are listed does not matter. The
    // file's bytes are compared in base64, the form in which the parser reports them.
    const Json expected = {{"fields", {{"b", ""}, {"note", "caf\xC3\xA9 \"quoted\"\r\nline"}}},
                           {"files",
                            {{{"field", "archive"},
                              {"filename", "site.tar.gz"},
                              {"mimeType", "application/gzip"},
                              {"bytes", base64_of(bytes)}}}}};
    EXPECT_EQ(Json::parse(parsed[0]), expected);
}

TEST_F(HostUploadsOverIpc, RefusalsSendNothing) {
    testing::write_file(m_home / "a.tar.gz", "x");
    const std::string url = m_relay->url("/upload");
    // The same address at the next port is a different origin, so neither plugin has declared it.
    const std::string other = "https://127.0.0.1:" + std::to_string(m_relay->port() + 1) + "/";
    struct Case {
        const char* name;
        Json upload;
        std::string id;
        std::string revision;
        std::string refusal;
    };
    // Some cases break two rules at once, and the expected text shows which check comes first: the
    // plain http address is refused before the unknown revision of 64 f's, and the missing files
    // grant before the undeclared origin.
    const Case cases[] = {
        {"http, before the lookup",
         {{"url", "http://127.0.0.1/"}, {"file", archive("a.tar.gz")}},
         "demo.upload",
         std::string(64, 'f'),
         "Host requests require HTTPS without URL credentials"},
        {"a cookie",
         {{"url", url}, {"headers", {{"cookie", "a"}}}, {"file", archive("a.tar.gz")}},
         "demo.upload",
         "",
         "Host request header is not allowed"},
        {"an unknown revision",
         {{"url", url}, {"file", archive("a.tar.gz")}},
         "demo.upload",
         std::string(64, 'f'),
         "Host request is unavailable"},
        {"no files grant, even for an undeclared origin",
         {{"url", other}, {"file", archive("a.tar.gz")}},
         "demo.bare",
         "",
         "Files are not declared"},
        {"an undeclared origin",
         {{"url", other}, {"file", archive("a.tar.gz")}},
         "demo.upload",
         "",
         "Host request origin is not declared"},
        {"a missing file",
         {{"url", url}, {"file", archive("missing.tar.gz")}},
         "demo.upload",
         "",
         "The upload file does not exist"},
        {"an invalid form",
         {{"url", url}, {"fields", {{"bad name", "v"}}}, {"file", archive("a.tar.gz")}},
         "demo.upload",
         "",
         "Invalid upload form"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(upload(each.upload, each.id, each.revision), upload_refused_with(each.refusal));
    }
    // Counts connections rather than requests, so a refusal that came only after connecting would
    // fail here too.
    EXPECT_EQ(m_relay->connections_accepted(), 0u);
}

// The limit is inclusive: 100 * 1024 * 1024 = 104857600 bytes pass and 104857601 do not. Growing
// an empty file with resize_file fills it with zero bytes without building the content in memory.
TEST_F(HostUploadsOverIpc, AnArchiveOf100MiBIsSentAndOneByteMoreIsNot) {
    testing::write_file(m_home / "limit.tar.gz", "");
    fs::resize_file(m_home / "limit.tar.gz", 104857600);
    testing::write_file(m_home / "over.tar.gz", "");
    fs::resize_file(m_home / "over.tar.gz", 104857601);
    EXPECT_EQ(upload({{"url", m_relay->url("/upload")}, {"file", archive("over.tar.gz")}}),
              upload_refused_with("The upload file is too large"));
    const Json sent = upload({{"url", m_relay->url("/upload")}, {"file", archive("limit.tar.gz")}});
    ASSERT_TRUE(sent.contains("ok")) << sent.dump();
    const auto requests = m_relay->requests();
    // A single request after two uploads shows that the refused archive never reached the relay.
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].body;
    // The file is the only part, so the first blank line ends its part headers and the content
    // starts 4 bytes after the match.
    const std::size_t start = body.find("\r\n\r\n") + 4;
    // Behind the content stands the closing delimiter: 4 bytes of line break and dashes, 37 of
    // boundary, and 4 of dashes and line break. Taking these 45 bytes and the start offset from
    // the body's size leaves the file's length, without comparing 100 MiB of content.
    EXPECT_EQ(body.size() - start - std::string("\r\n--").size() - 37 - std::string("--\r\n").size(),
              104857600u);
}

}  // namespace
}  // namespace zuvo::app::plugin_host
