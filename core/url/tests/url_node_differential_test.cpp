/*
 * Compares the URL parser with Node's URL class on randomly combined addresses, some of them
 * resolved against a base. The test writes the judge script and the corpus to a folder in the
 * build tree, runs node once over the whole corpus, then reads the answers back in step with the
 * entries. Known departures of Node are passed over; otherwise both sides must agree on acceptance
 * and, for accepted addresses, on the href, host, port and path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/url/url.hpp"

namespace zuvo::url {
namespace {

// Node's own URL class judges the same inputs independently.
constexpr const char* judge_script = R"(
const fs = require('fs');
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
const out = lines.map((line) => {
  const [input, base] = JSON.parse(line);
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return JSON.stringify({ok: true, href: url.href, host: url.host, port: url.port, pathname: url.pathname});
  } catch (error) {
    return JSON.stringify({ok: false});
  }
});
fs.writeFileSync(process.argv[3], out.join('\n') + '\n');
)";

// An empty base means that the input stands alone; it is handed to Node as null.
struct CorpusEntry {
    std::string input;
    std::string base;
};

// Joins one random choice from each list into an address, so valid and invalid parts meet in many
// combinations. The empty string is repeated among credentials, ports and tails to make plain
// addresses more frequent.
std::vector<CorpusEntry> relay_like_addresses() {
    const std::vector<std::string> schemes = {"https://", "HTTPS://", "wss://",  "http://", "ws://",
                                              "ftp://",   "https:",   "https:/", "foo://",  "https:\\\\"};
    const std::vector<std::string> credentials = {"", "", "", "user@", ":secret@", "user:pa%20ss@", "@"};
    const std::vector<std::string> hosts = {"relay.example.com",
                                            "RELAY.Example.COM",
                                            "relay.example.com.",
                                            "xn--rlay-bsa.example",
                                            "r\xC3\xA9lay.example",
                                            "\xE2\x98\x83.example",
                                            "127.0.0.1",
                                            "0x7f.1",
                                            "2130706433",
                                            "0177.0.0.1",
                                            "1.2.3.4.5",
                                            "999.1.1.1",
                                            "[::1]",
                                            "[2001:DB8:0:0:1:0:0:1]",
                                            "[0:0:0:0:0:0:0:1]",
                                            "[::ffff:1.2.3.4]",
                                            "%41.example",
                                            "exa mple.com",
                                            "a..b",
                                            "",
                                            "bad^host",
                                            "localhost",
                                            "relay.example.com%2e"};
    // Default ports such as 443 for https vanish from the serialised form, also when written as
    // 0443. 65535 is the highest port allowed and 65536 the first one refused.
    const std::vector<std::string> ports = {"",    "",       ":443",   ":8443", ":0443",
                                            ":80", ":65535", ":65536", ":",     ":x"};
    // "%2e%2E" counts as ".." when the path is resolved, while "%zz" is no escape and has to
    // survive as written.
    const std::vector<std::string> paths = {"",
                                            "/",
                                            "/events",
                                            "/api/invites/claim",
                                            "/a/../b",
                                            "/%2e%2E/x",
                                            "/./media/",
                                            "/media/" + std::string(64, 'a') + ".jpg",
                                            "/a b/\xC3\xA9",
                                            "//double",
                                            "\\back\\slash",
                                            "/..",
                                            "/%zz"};
    const std::vector<std::string> tails = {"", "", "?", "?q=1&r='x'", "#", "#frag ment", "?a#b"};
    // "https:rel" is relative only against an https base and otherwise an address of its own. The
    // empty reference yields the base without its fragment.
    const std::vector<std::string> references = {"/events",   "query",          "../up",
                                                 "?only",     "#only",          "//other.example/x",
                                                 "https:rel", "\\\\host\\path", ""};

    // The fixed seed makes a failure repeatable with the same build.
    std::mt19937 generator(20261216);
    const auto pick = [&](const std::vector<std::string>& options) -> const std::string& {
        return options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(generator)];
    };
    std::vector<CorpusEntry> corpus;
    for (int index = 0; index < 3000; ++index) {
        std::string address =
            pick(schemes) + pick(credentials) + pick(hosts) + pick(ports) + pick(paths) + pick(tails);
        // One entry in four, 750 of the 3000, uses the address as a base for a random reference.
        // The address may itself be invalid, which tests refusal through the base.
        if (index % 4 == 0) {
            corpus.push_back({pick(references), address});
        } else {
            corpus.push_back({address, {}});
        }
    }
    return corpus;
}

// Two places where Node 20 departs from the URL standard, passed over rather than copied:
// it drops a base's empty query when the reference is empty or only a fragment, and it drops the
// root of a non-special path that ends in "/..".
bool node_departs_from_standard(const CorpusEntry& entry) {
    const bool reference_keeps_query = entry.input.empty() || entry.input.starts_with('#');
    if (!entry.base.empty() && entry.base.ends_with('?') && reference_keeps_query) {
        return true;
    }
    // Chooses the address that supplies the path of the result: the base if the reference is empty
    // or only a fragment, otherwise the input itself.
    const std::string& address = entry.base.empty() || !reference_keeps_query ? entry.input : entry.base;
    const std::string before_query = address.substr(0, address.find_first_of("?#"));
    return address.starts_with("foo:") && before_query.ends_with("/..");
}

TEST(UrlNodeDifferential, AgreesWithNodeOnRelayLikeAddresses) {
    const std::filesystem::path folder = std::filesystem::path(ZUVO_BINARY_DIR) / "url-node-differential";
    std::filesystem::create_directories(folder);
    const auto corpus = relay_like_addresses();
    {
        // Both streams live only in this block, so script and input are flushed and closed before
        // node starts.
        std::ofstream script(folder / "judge.js");
        script << judge_script;
        std::ofstream input(folder / "input.jsonl");
        for (const auto& entry : corpus) {
            const nlohmann::json base =
                entry.base.empty() ? nlohmann::json(nullptr) : nlohmann::json(entry.base);
            // One JSON array per line, the form in which the script splits and parses its input.
            input << nlohmann::json::array({entry.input, base}).dump() << "\n";
        }
    }
    // The script reads its input path from argv[2] and its output path from argv[3], so the order
    // here matters.
    const std::string command = "node '" + (folder / "judge.js").string() + "' '" +
                                (folder / "input.jsonl").string() + "' '" +
                                (folder / "output.jsonl").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "node could not run";

    std::ifstream output(folder / "output.jsonl");
    std::string line;
    std::size_t index = 0;
    while (std::getline(output, line)) {
        // Guards the access below in case there are more answers than entries.
        ASSERT_LT(index, corpus.size());
        // The index moves on before anything can skip the entry, which keeps later answers paired
        // with the right entries.
        const CorpusEntry& entry = corpus[index++];
        const nlohmann::json judged = nlohmann::json::parse(line);
        // Starts out as a refusal, so a base that does not parse leaves it refused, just as Node
        // throws for an invalid base.
        std::expected<Url, std::string> url = std::unexpected(std::string{});
        if (entry.base.empty()) {
            url = Url::parse(entry.input);
        } else if (const auto base = Url::parse(entry.base)) {
            url = base->join(entry.input);
        }
        const std::string label = "'" + entry.input + "' against '" + entry.base + "'";
        if (node_departs_from_standard(entry)) {
            continue;
        }
        // Stops the test at the first disagreement, so past this point either both sides refused
        // the address or both accepted it.
        ASSERT_EQ(url.has_value(), judged["ok"].get<bool>()) << label << (url ? " gave " + url->href() : "");
        if (!url) {
            continue;
        }
        // The single parts are compared besides the href to show which accessor differs.
        EXPECT_EQ(url->href(), judged["href"].get<std::string>()) << label;
        EXPECT_EQ(url->host(), judged["host"].get<std::string>()) << label;
        EXPECT_EQ(url->port(), judged["port"].get<std::string>()) << label;
        EXPECT_EQ(url->pathname(), judged["pathname"].get<std::string>()) << label;
    }
    // Catches an output that ends early, which the loop alone would accept.
    EXPECT_EQ(index, corpus.size());
}

}  // namespace
}  // namespace zuvo::url
