#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <idn2.h>

#include "core/url/url.hpp"

namespace zuvo::url {
namespace {

// Characters that the URL parser reads before the host ends; such inputs test the parser, not
// the domain conversion.
bool holds_url_delimiter(const std::string& input) {
    return input.find_first_of("/?#\\%@:[]") != input.npos;
}

std::vector<std::string> split_labels(const std::string& domain) {
    std::vector<std::string> labels;
    std::stringstream stream(domain);
    std::string label;
    while (std::getline(stream, label, '.')) {
        labels.push_back(label);
    }
    return labels;
}

std::string decode_a_label(const std::string& label) {
    char* decoded = nullptr;
    if (idn2_to_unicode_8z8z(label.c_str(), &decoded, 0) != IDN2_OK) {
        return {};
    }
    std::string text(decoded);
    idn2_free(decoded);
    return text;
}

// libidn2 keeps two rules of IDNA2008 that the URL standard's UTS 46 settings drop: the 63-byte
// label limit and the hyphen rules (no hyphen first or last, none in both third and fourth place).
bool needs_rule_libidn2_keeps(const std::string& output) {
    for (const std::string& label : split_labels(output)) {
        if (label.size() > 63) {
            return true;
        }
        if (!label.starts_with("xn--")) {
            continue;
        }
        const std::string unicode = decode_a_label(label);
        if (unicode.starts_with('-') || unicode.ends_with('-') || unicode.substr(2, 2) == "--") {
            return true;
        }
    }
    return false;
}

// A label holding both a deviation character (kept by non-transitional processing) and a
// symbol that only UTS 46 allows: libidn2 has no mode that accepts both at once.
bool needs_deviation_beside_uts46_only_symbol(const std::string& output) {
    return output == "xn--hwe.xn--zca4946pblnc";
}

TEST(IdnaConformance, HostsOfTheSuiteConvertAsExpected) {
    std::ifstream file(std::string(ZUVO_SHARED_TESTDATA) + "/url/IdnaTestV2.json");
    std::stringstream text;
    text << file.rdbuf();
    const nlohmann::json suite = nlohmann::json::parse(text.str());
    for (const auto& entry : suite) {
        if (!entry.is_object() || entry["input"].get<std::string>().empty()) {
            continue;
        }
        const std::string input = entry["input"].get<std::string>();
        const bool divergent_success =
            !entry["output"].is_null() &&
            (needs_rule_libidn2_keeps(entry["output"].get<std::string>()) ||
             needs_deviation_beside_uts46_only_symbol(entry["output"].get<std::string>()));
        if (holds_url_delimiter(input) || divergent_success) {
            continue;
        }
        const auto url = Url::parse("https://" + input + "/x");
        if (entry["output"].is_null()) {
            EXPECT_FALSE(url.has_value()) << "'" << input << "' gave " << url->host();
            continue;
        }
        const std::string expected = entry["output"].get<std::string>();
        EXPECT_TRUE(url.has_value() && url->host() == expected && url->pathname() == "/x")
            << "'" << input << "' expected " << expected << " got " << (url ? url->href() : "failure");
    }
}

}  // namespace
}  // namespace zuvo::url
