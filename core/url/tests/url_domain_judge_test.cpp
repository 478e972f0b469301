// Domain processing against whatwg-url (pinned in testing/node), over generated addresses whose
// labels mix what UTS 46 and the host parser treat specially.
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

// Builds 4000 random addresses and six fixed ones. A host is one to three labels of one to three
// pieces, each label followed by a separator, with a plain ASCII ending last. The fixed seed
// repeats the same list on a given standard library.
std::vector<std::string> generated_addresses() {
    const std::vector<std::string> pieces = {
        "a",
        "Relay",
        "x\xC3\xA9",
        "\xC3\xA9",
        std::string("\0", 1),
        "%00",
        "%41",
        "%C3%A9",
        "!",
        "\"",
        "$",
        "&",
        "'",
        "(",
        ")",
        "*",
        "+",
        ",",
        ";",
        "=",
        "-",
        "_",
        "~",
        "`",
        "{",
        "}",
        "\xD8\xA7",  // U+0627 ARABIC LETTER ALEF
        "\xD7\x90",  // U+05D0 HEBREW LETTER ALEF
        "1",
        "\xD9\xA1",      // U+0661 ARABIC-INDIC DIGIT ONE
        "\xDB\xB1",      // U+06F1 EXTENDED ARABIC-INDIC DIGIT ONE
        "\xE2\x80\x8D",  // ZERO WIDTH JOINER
        "\xE2\x80\x8C",  // ZERO WIDTH NON-JOINER
        "\xC3\x9F",
        "\xCC\x81",
        "\xE2\x98\x83",
        "\xC2\xAD",
        "xn--",
        "xn--pokxncvks",
        "xn--caf-dma",
        "XN--Caf-Dma",
        "xn--a",
        "\xEF\xBC\xA1",  // U+FF21 FULLWIDTH LATIN CAPITAL LETTER A
    };
    // The plain full stop is listed three times and so makes up about three fifths of the picks.
    // The other two are U+3002 and U+FF0E, which UTS 46 maps to a full stop.
    const std::vector<std::string> separators = {".", ".", ".", "\xE3\x80\x82", "\xEF\xBC\x8E"};
    const std::vector<std::string> paths = {"/", "/a^b", "/%5E", "/x"};
    std::mt19937 generator(20261217);
    // All draws share one generator, so adding an option or a draw changes the addresses that
    // follow. The result refers into the given vector and is valid only as long as that lives.
    const auto pick = [&](const std::vector<std::string>& options) -> const std::string& {
        return options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(generator)];
    };
    std::vector<std::string> addresses;
    for (int index = 0; index < 4000; ++index) {
        std::string host;
        const int labels = std::uniform_int_distribution<int>(1, 3)(generator);
        for (int label = 0; label < labels; ++label) {
            const int length = std::uniform_int_distribution<int>(1, 3)(generator);
            for (int piece = 0; piece < length; ++piece) {
                host += pick(pieces);
            }
            host += pick(separators);
        }
        host += index % 3 == 0 ? "com" : "example";
        // Scheme and ending follow the index, not the generator: index 0 gives https and "com",
        // index 1 gives http and "example", and the combinations repeat after six.
        addresses.push_back((index % 2 == 0 ? "https://" : "http://") + host + pick(paths));
    }
    // The cases that once went wrong, always present.
    addresses.push_back("http://x\xC3\xA9" + std::string("\0", 1) + "evil.com/");
    // The same host as above with the NUL percent-encoded, so it only appears once the host is
    // decoded.
    addresses.push_back("http://x\xC3\xA9%00evil.com/");
    // The literal is split because a hex escape takes in all hex digits after it, so the "1" would
    // otherwise join \x90. The label mixes a European and an Arabic-Indic digit after a Hebrew
    // letter, which the Bidi rule forbids.
    addresses.push_back(
        "http://\xD7\x90"
        "1\xD9\xA1.com/");
    addresses.push_back("http://a!b\xC3\xA9.com/");
    addresses.push_back("http://a.b.c.XN--pokxncvks/");
    addresses.push_back("https://host/a^b");
    return addresses;
}

TEST(UrlDomainJudge, AgreesWithWhatwgUrlOnGeneratedDomains) {
    const std::filesystem::path folder = std::filesystem::path(ZUVO_BINARY_DIR) / "url-domain-judge";
    std::filesystem::create_directories(folder);
    const auto addresses = generated_addresses();
    {
        // The inner block closes the stream, so the cases are on disk before node reads them.
        std::ofstream cases(folder / "cases.txt", std::ios::binary);
        for (const std::string& address : addresses) {
            // JSON escapes control characters, which keeps each address on one line. The dump
            // throws on invalid UTF-8, so each piece must be a complete sequence.
            cases << nlohmann::json(address).dump() << '\n';
        }
    }
    const std::string command = "node '" ZUVO_SOURCE_DIR "/testing/node/url_hosts.mjs' < '" +
                                (folder / "cases.txt").string() + "' > '" +
                                (folder / "answers.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "node or whatwg-url missing: scripts/setup installs them";
    std::ifstream answers(folder / "answers.txt", std::ios::binary);
    std::size_t index = 0;
    std::size_t accepted = 0;
    // Answers carry no key and are matched to addresses by position, so the script must write one
    // line per case, in order.
    for (std::string line; std::getline(answers, line) && index < addresses.size(); ++index) {
        const nlohmann::json judged = nlohmann::json::parse(line);
        const auto ours = Url::parse(addresses[index]);
        const std::string input = nlohmann::json(addresses[index]).dump();
        // Stops at the first disagreement, so the comparison below runs only when both sides
        // accept the address.
        ASSERT_EQ(ours.has_value(), judged["ok"].get<bool>())
            << input << " gave " << (ours ? ours->href() : "failure");
        if (ours) {
            ++accepted;
            EXPECT_EQ(ours->href(), judged["href"].get<std::string>()) << input;
        }
    }
    // Too few answers would end the loop early without a failed comparison; the count exposes
    // that.
    EXPECT_EQ(index, addresses.size());
    // Both outcomes are well represented, or the corpus tests little.
    EXPECT_GT(accepted, addresses.size() / 5);
    // With 4006 addresses the two bounds work out as 801 and 3204, so between 802 and 3203 must be
    // accepted.
    EXPECT_LT(accepted, addresses.size() * 4 / 5);
}

}  // namespace
}  // namespace zuvo::url
