#include "core/url/domain_to_ascii.hpp"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/url/forbidden_code_points.hpp"

namespace zuvo::url {

namespace {

constexpr int idna_flags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.starts_with("xn--");
}

class Idn2Text {
public:
    Idn2Text() = default;
    Idn2Text(const Idn2Text&) = delete;
    Idn2Text& operator=(const Idn2Text&) = delete;
    ~Idn2Text() { idn2_free(m_text); }

    char** out() { return &m_text; }
    std::string_view view() const {
        return m_text == nullptr ? std::string_view{} : std::string_view{m_text};
    }

private:
    char* m_text = nullptr;
};

// Characters that transitional processing would map away; for these only the
// non-transitional result is right.
bool holds_deviation_character(std::string_view label) {
    static constexpr std::string_view deviations[] = {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D",
                                                      "\xE1\xBA\x9E"};
    return std::ranges::any_of(
        deviations, [&](std::string_view deviation) { return label.find(deviation) != label.npos; });
}

// Refusals that come from the IDNA2008 tables, which UTS 46 does not apply.
bool is_idna2008_only_refusal(int code) {
    return code == IDN2_DISALLOWED || code == IDN2_CONTEXTO || code == IDN2_CONTEXTO_NO_RULE ||
           code == IDN2_UNASSIGNED;
}

std::optional<std::string> to_ascii_with_idn2(const std::string& label) {
    Idn2Text output;
    const int code = idn2_to_ascii_8z(label.c_str(), output.out(), idna_flags);
    if (code == IDN2_OK) {
        return std::string(output.view());
    }
    // Transitional processing judges code points by the UTS 46 table alone; with no deviation
    // character present it maps exactly as non-transitional processing does.
    if (!is_idna2008_only_refusal(code) || holds_deviation_character(label)) {
        return std::nullopt;
    }
    Idn2Text fallback;
    if (idn2_to_ascii_8z(label.c_str(), fallback.out(), IDN2_NFC_INPUT | IDN2_TRANSITIONAL) != IDN2_OK) {
        return std::nullopt;
    }
    return std::string(fallback.view());
}

// An ASCII label that claims to be an A-label must decode to a valid, non-ASCII U-label that
// encodes back to itself; anything else is refused rather than passed on unchecked.
bool is_valid_ace_label(const std::string& label) {
    Idn2Text decoded;
    if (idn2_to_unicode_8z8z(label.c_str(), decoded.out(), 0) != IDN2_OK) {
        return false;
    }
    if (decoded.view().empty() || is_ascii(decoded.view())) {
        return false;
    }
    const auto encoded = to_ascii_with_idn2(std::string(decoded.view()));
    return encoded.has_value() && *encoded == label;
}

std::optional<std::string> convert_label(std::string_view label) {
    if (is_ascii(label)) {
        std::string lowered = ascii_lowercase(label);
        if (starts_with_ace_prefix(lowered) && !is_valid_ace_label(lowered)) {
            return std::nullopt;
        }
        return lowered;
    }
    auto converted = to_ascii_with_idn2(std::string(label));
    if (!converted) {
        return std::nullopt;
    }
    return converted;
}

// The four characters that separate labels before mapping: full stop, ideographic full stop,
// fullwidth full stop and halfwidth ideographic full stop.
std::size_t label_separator_length(std::string_view text, std::size_t index) {
    if (text[index] == '.') {
        return 1;
    }
    const std::string_view rest = text.substr(index);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
        return 3;
    }
    return 0;
}

std::vector<std::string_view> split_labels(std::string_view domain) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < domain.size()) {
        const std::size_t separator = label_separator_length(domain, index);
        if (separator == 0) {
            ++index;
            continue;
        }
        labels.push_back(domain.substr(start, index - start));
        index += separator;
        start = index;
    }
    labels.push_back(domain.substr(start));
    return labels;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    bool first = true;
    for (const std::string_view label : split_labels(domain)) {
        const auto converted = convert_label(label);
        if (!converted) {
            return std::nullopt;
        }
        if (!first) {
            result.push_back('.');
        }
        first = false;
        result += *converted;
    }
    if (result.empty()) {
        return std::nullopt;
    }
    if (std::ranges::any_of(result, is_forbidden_domain_code_point)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace zuvo::url
