#include "core/url/domain_to_ascii.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <climits>

#include "core/url/forbidden_code_points.hpp"

namespace zuvo::url {

namespace {

// Errors of checks the URL standard turns off: CheckHyphens and VerifyDnsLength are false.
constexpr std::uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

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

// Whether a label (split on "." alone) begins with "xn--" in any letter case.
bool has_ace_label(std::string_view domain) {
    for (std::size_t start = 0; start <= domain.size();) {
        const std::size_t end = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, end - start);
        if (label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// UTS 46 as the URL standard sets it: non-transitional, joiners and bidi checked, STD3 rules
// off. ICU reads the text with its length, so a NUL inside a label is a character like any other
// (and refused later as a forbidden code point), never the end of the text.
const UIDNA* uts46() {
    static const UIDNA* const processing = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* opened = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return processing;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
    const UIDNA* processing = uts46();
    if (processing == nullptr || domain.size() > INT32_MAX / 4) {
        return std::nullopt;
    }
    std::string output(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            uidna_nameToASCII_UTF8(processing, domain.data(), static_cast<int32_t>(domain.size()),
                                   output.data(), static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0) {
            return std::nullopt;
        }
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::optional<std::string> result;
    if (is_ascii(domain) && !has_ace_label(domain)) {
        result = ascii_lowercase(domain);
    } else {
        result = uts46_to_ascii(domain);
        // An all-ASCII domain whose "xn--" label does not convert is kept, lowercased.
        if (!result && is_ascii(domain)) {
            result = ascii_lowercase(domain);
        }
    }
    if (!result || result->empty()) {
        return std::nullopt;
    }
    if (std::ranges::any_of(*result, is_forbidden_domain_code_point)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace zuvo::url
