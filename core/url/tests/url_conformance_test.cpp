/*
 * Runs the object entries of a JSON suite through Url::parse and compares the outcome with what
 * each entry expects. The text is repaired before it is read as JSON, each entry is then adjusted
 * to later changes of the standard, and only after that is it parsed and compared. A mismatch
 * travels as a string, with the empty string meaning agreement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "core/url/url.hpp"

namespace zuvo::url {
namespace {

// The suite carries lone UTF-16 surrogates, which no UTF-8 string can hold; a string of scalar
// values, as the URL parser sees it, holds U+FFFD in their place.
std::string replace_lone_surrogate_escapes(const std::string& text) {
    const auto surrogate_at = [&](std::size_t index, char first_low, char first_high) {
        if (index + 6 > text.size() || text[index] != '\\' || text[index + 1] != 'u') {
            return false;
        }
        const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(text[index + 2])));
        const char next = static_cast<char>(std::toupper(static_cast<unsigned char>(text[index + 3])));
        return d == 'D' && next >= first_low && next <= first_high;
    };
    std::string output;
    std::size_t index = 0;
    while (index < text.size()) {
        // An escaped backslash is taken as a pair. Otherwise its second half, followed by "ud800",
        // would look like the start of a surrogate escape.
        if (text[index] == '\\' && index + 1 < text.size() && text[index + 1] == '\\') {
            output += "\\\\";
            index += 2;
            continue;
        }
        if (surrogate_at(index, '8', 'B')) {
            if (surrogate_at(index + 6, 'C', 'F')) {
                output.append(text, index, 12);
                index += 12;
                continue;
            }
            output += "\\uFFFD";
            index += 6;
            continue;
        }
        // Low surrogates of valid pairs were consumed above, so one met here stands alone.
        if (surrogate_at(index, 'C', 'F')) {
            output += "\\uFFFD";
            index += 6;
            continue;
        }
        output.push_back(text[index]);
        ++index;
    }
    return output;
}

nlohmann::json read_suite(const std::string& name) {
    std::ifstream file(std::string(ZUVO_SHARED_TESTDATA) + "/url/" + name);
    std::stringstream text;
    text << file.rdbuf();
    // The replacement has to work on the raw text, because the JSON parser throws on a lone
    // surrogate escape.
    return nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()));
}

std::expected<Url, std::string> parse_entry(const nlohmann::json& entry) {
    // The entry must hold a "base" key, even if null, since operator[] on a const JSON object does
    // not add a missing one.
    if (entry["base"].is_null()) {
        return Url::parse(entry["input"].get<std::string>());
    }
    const auto base = Url::parse(entry["base"].get<std::string>());
    // A base that does not parse makes the whole entry a failure, whatever its input.
    if (!base) {
        return base;
    }
    return Url::parse(entry["input"].get<std::string>(), *base);
}

// Returns an empty string on agreement. An entry without a "failure" key is expected to parse.
std::string describe_mismatch(const nlohmann::json& entry) {
    const auto url = parse_entry(entry);
    if (entry.value("failure", false)) {
        return url ? "parsed as " + url->href() + ", expected failure" : std::string{};
    }
    if (!url) {
        return "failed, expected " + entry["href"].get<std::string>();
    }
    const std::pair<const char*, std::string> fields[] = {
        {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
        {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
        {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
        {"hash", url->hash()},         {"origin", url->origin()},
    };
    std::string mismatch;
    for (const auto& [key, actual] : fields) {
        // Keys the entry leaves out are not compared; the differences found are gathered into one
        // message.
        if (entry.contains(key) && entry[key].get<std::string>() != actual) {
            mismatch +=
                std::string(key) + " is '" + actual + "', expected '" + entry[key].get<std::string>() + "'; ";
        }
    }
    // The serialisation must read back as itself.
    if (mismatch.empty()) {
        const auto again = Url::parse(url->href());
        if (!again || again->href() != url->href()) {
            mismatch = "serialisation does not parse back to itself";
        }
    }
    return mismatch;
}

// The pinned suite predates two changes of the URL standard, checked against whatwg-url 17: an
// ASCII domain whose "xn--" label fails UTS 46 is kept, lowercased (the suite expects failure),
// and "^" in a path is percent-encoded (the suite keeps it).
void apply_later_changes(nlohmann::json& entry) {
    const std::string input = entry["input"].get<std::string>();
    std::string lowered = input;
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.value("failure", false) && lowered.find(".xn--pokxncvks") != std::string::npos) {
        // The new entry has no "failure" key and only "href" among the compared fields, so the
        // address must now parse and serialise as the lowercased input with a slash added.
        entry = {{"input", input}, {"base", entry["base"]}, {"href", lowered + "/"}};
        return;
    }
    const std::string_view every_ascii_mark = R"( !"$%&'()*+,-./:;<=>@[\]^_`{|}~)";
    // Only these two exact inputs are adjusted; other entries leave here unchanged.
    if (input != "foo://host/" + std::string(every_ascii_mark) &&
        input != "wss://host/" + std::string(every_ascii_mark)) {
        return;
    }
    for (const char* key : {"href", "pathname"}) {
        std::string text = entry[key].get<std::string>();
        // The marks hold neither '?' nor '#', so they all fall in the path, where '^' occurs once.
        // It must be present in both fields, since replace throws when find gives npos.
        text.replace(text.find('^'), 1, "%5E");
        entry[key] = text;
    }
}

TEST(UrlConformance, EveryEntryOfTheSuiteParsesAsExpected) {
    const nlohmann::json suite = read_suite("urltestdata.json");
    ASSERT_TRUE(suite.is_array());
    // Each entry is a copy, because apply_later_changes may rewrite it while the suite is const.
    for (nlohmann::json entry : suite) {
        if (!entry.is_object()) {
            continue;
        }
        apply_later_changes(entry);
        const std::string mismatch = describe_mismatch(entry);
        EXPECT_TRUE(mismatch.empty()) << "input '" << entry["input"].get<std::string>() << "' base "
                                      << entry["base"].dump() << ": " << mismatch;
    }
}

}  // namespace
}  // namespace zuvo::url
